// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL decoder: the header read when the file is opened, the first
// frame's pixels on the first request, both by vexmora-jxl-decode (libjxl
// cannot be held to the memory budget in this process). The pixels come in
// a shared memory file the helper has libjxl write into, sealed before
// they are read, and held.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codecs/jxl/helper/jxl_decode_client.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/jxl/jxl_common.h"
#include "imaging/io/unique_fd.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxl {
namespace {

// Pixels in a sealed shared memory file, mapped for reading.
class SharedPixels {
 public:
  SharedPixels() = default;
  ~SharedPixels() {
    if (data_) munmap(data_, size_);
  }
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  // A file of size bytes for the helper to write into.
  HRESULT Create(size_t size, UniqueFd* file) {
    file->Reset(memfd_create("vexmora-jxl-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!*file || ftruncate(file->get(), static_cast<off_t>(size)) != 0) return E_OUTOFMEMORY;
    size_ = size;
    return S_OK;
  }
  // After the helper is done: none may write the pixels any more (which
  // fails while the helper still maps them for writing), then they are read.
  HRESULT Hold(int file) {
    if (fcntl(file, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
      return WINCODEC_ERR_BADIMAGE;
    void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, file, 0);
    if (data == MAP_FAILED) return E_OUTOFMEMORY;
    data_ = static_cast<BYTE*>(data);
    return S_OK;
  }
  const BYTE* data() const { return data_; }

 private:
  BYTE* data_ = nullptr;
  size_t size_ = 0;
};

class JxlFrameDecode final : public FrameDecodeBase {
 public:
  JxlFrameDecode(ComPtr<IStream> stream, uint64_t start, const JxlHeader& header)
      : stream_(std::move(stream)), start_(start), header_(header) {
    width_ = header.width;
    height_ = header.height;
    format_ = header.format;
    profiles_ = header.profiles;
    statedMeaning_ = header.meaning;
    orientation_ = header.orientation;
    metadata_ = MetadataOfBoxes(header.boxes);
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    if (!pixels_.data()) {
      if (HRESULT hr = Decode(); FAILED(hr)) return hr;
    }
    CopyRectFromImage(pixels_.data(), static_cast<UINT>(rowBytes()), bitsPerPixel(), rect, stride, buffer);
    return S_OK;
  }

 private:
  UINT bitsPerPixel() const { return FindPixelFormat(format_)->bitsPerPixel; }
  size_t rowBytes() const { return (size_t{width_} * bitsPerPixel() + 7) / 8; }
  HRESULT Decode();

  ComPtr<IStream> stream_;
  uint64_t start_;
  JxlHeader header_;
  SharedPixels pixels_;  // the whole frame, once decoded
};

HRESULT JxlFrameDecode::Decode() {
  UniqueFd file;
  if (HRESULT hr = pixels_.Create(rowBytes() * height_, &file); FAILED(hr)) return hr;
  const CoreLease cores = CoresForPixels(uint64_t{width_} * height_);
  JxlHeader again;
  if (HRESULT hr = DecodeInHelper(stream_.get(), start_, &again, file.get(), ThreadsOnCores(cores));
      FAILED(hr))
    return hr;
  // The stream changed under us.
  if (again.width != width_ || again.height != height_ || again.format != format_)
    return WINCODEC_ERR_BADIMAGE;
  return pixels_.Hold(file.get());
}

class JxlFileDecoder final : public RereadingDecoder {
 public:
  JxlFileDecoder() : RereadingDecoder(GUID_ContainerFormatJxl) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    return DecodeInHelper(stream, start, &header_);
  }
  UINT FrameCount() const override { return 1; }
  HRESULT CreateFrame(UINT, IWICBitmapFrameDecode** frame) override {
    return HandOut(MakeCom<JxlFrameDecode>(stream_, start_, header_), frame);
  }

 private:
  JxlHeader header_;
};

}  // namespace
}  // namespace vexmora::jxl

namespace vexmora {

HRESULT CreateJxlDecoder(IWICBitmapDecoder** decoder) {
  return HandOut(MakeCom<jxl::JxlFileDecoder>(), decoder);
}

std::string JxlMissingHelper() {
  const std::string helper = jxl::JxlHelperPath().string();
  if (!helper.empty() && access(helper.c_str(), X_OK) == 0) return {};
  return "the JPEG XL decoding helper is missing: it was looked for at " +
         (helper.empty() ? std::string("(no path: the program's own location is unknown)") : helper);
}

}  // namespace vexmora
