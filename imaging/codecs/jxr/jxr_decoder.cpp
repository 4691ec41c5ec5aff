// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A (container, one image per file);
// pixels decoded by jxrlib in the vexmora-hdp-decode helper process.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/codecs/jxr/hdp_decode_client.h"
#include "imaging/codecs/jxr/hdp_decode_protocol.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_container.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/copy_rect.h"
#include "imaging/frame_decode_base.h"
#include "imaging/stream.h"

namespace vexmora {
namespace {

// The container's bytes as a descriptor the helper can read: the file's
// own descriptor when there is one, else an anonymous copy.
HRESULT InputDescriptor(IStream* stream, int* fd) {
  if (const int own = StreamFileDescriptor(stream); own >= 0) {
    *fd = fcntl(own, F_DUPFD_CLOEXEC, 10);
    return *fd >= 0 ? S_OK : HresultFromWin32(ERROR_READ_FAULT);
  }
  const int copy = memfd_create("vexmora-hdp", MFD_CLOEXEC);
  if (copy < 0) return E_OUTOFMEMORY;
  HRESULT hr = SeekTo(stream, 0);
  std::vector<uint8_t> chunk(1 << 16);
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
    if (FAILED(hr) || got == 0) break;
    for (size_t done = 0; done < got && SUCCEEDED(hr);) {
      const ssize_t put = write(copy, chunk.data() + done, got - done);
      if (put <= 0) hr = HresultFromWin32(ERROR_WRITE_FAULT);
      else done += static_cast<size_t>(put);
    }
  }
  if (FAILED(hr)) {
    close(copy);
    return hr;
  }
  *fd = copy;
  return S_OK;
}

class JxrFrameDecode final : public FrameDecodeBase {
 public:
  JxrFrameDecode(ComPtr<IStream> stream, const JxrContainer& container)
      : stream_(std::move(stream)), orientation_(container.orientation) {
    width_ = container.Width();
    height_ = container.Height();
    format_ = container.pixelFormat;
    dpiX_ = container.dpiX;
    dpiY_ = container.dpiY;
    if (!container.iccProfile.empty()) profiles_.push_back(container.iccProfile);
    if (jxr::SwapsAxes(orientation_)) std::swap(dpiX_, dpiY_);
  }
  ~JxrFrameDecode() override {
    process_.reset();
    if (inputFd_ >= 0) close(inputFd_);
  }

 protected:
  // Rows come from the helper top-down, one band at a time; a rectangle
  // above the band held starts the helper again from the top.
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    const PixelFormatInfo* info = FindPixelFormat(format_);
    const UINT rowBytes = RowBytes(*info, width_);
    const UINT end = static_cast<UINT>(rect.Y + rect.Height);
    for (UINT y = static_cast<UINT>(rect.Y); y < end;) {
      if (HRESULT hr = BringIntoBand(y, rowBytes); FAILED(hr)) {
        process_.reset();
        bandRows_ = 0;
        return hr;
      }
      const UINT rows = std::min(end, bandFirst_ + bandRows_) - y;
      const WICRect part{rect.X, static_cast<INT>(y - bandFirst_), rect.Width, static_cast<INT>(rows)};
      CopyRectFromImage(band_.data(), rowBytes, info->bitsPerPixel, part, stride,
                        buffer + size_t{y - static_cast<UINT>(rect.Y)} * stride);
      y += rows;
    }
    return S_OK;
  }

 private:
  HRESULT BringIntoBand(UINT y, UINT rowBytes) {
    if (bandRows_ > 0 && y >= bandFirst_ && y < bandFirst_ + bandRows_) return S_OK;
    if (!process_ || (bandRows_ > 0 && y < bandFirst_)) {
      bandRows_ = 0;
      if (inputFd_ < 0) {
        if (HRESULT hr = InputDescriptor(stream_.get(), &inputFd_); FAILED(hr)) return hr;
      }
      const HdpDecodeRequest request{inputFd_, orientation_, width_, height_, rowBytes};
      if (HRESULT hr = HdpDecodeProcess::Start(request, &process_); FAILED(hr)) return hr;
    }
    while (bandRows_ == 0 || y >= bandFirst_ + bandRows_) {
      const HRESULT hr = process_->NextBand(&band_, &bandFirst_, &bandRows_);
      if (FAILED(hr)) return hr;
      if (hr == S_FALSE) return WINCODEC_ERR_BADSTREAMDATA;
    }
    return S_OK;
  }

  ComPtr<IStream> stream_;
  uint8_t orientation_;
  int inputFd_ = -1;
  std::unique_ptr<HdpDecodeProcess> process_;
  std::vector<uint8_t> band_;
  UINT bandFirst_ = 0;
  UINT bandRows_ = 0;
};

class JxrDecoder final : public DecoderBase {
 public:
  JxrDecoder() : DecoderBase(GUID_ContainerFormatWmp) {}

  HRESULT Initialize(IStream* stream, WICDecodeOptions) override {
    if (!stream) return E_INVALIDARG;
    if (stream_) return WINCODEC_ERR_WRONGSTATE;
    JxrContainer container;
    if (HRESULT hr = ReadJxrContainer(stream, &container); FAILED(hr)) return hr;
    container_ = std::move(container);
    stream_ = ComPtr<IStream>::Share(stream);
    return S_OK;
  }
  HRESULT GetFrameCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
    *count = 1;
    return S_OK;
  }
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    return HandOut(MakeCom<JxrFrameDecode>(stream_, container_), frame);
  }

 private:
  ComPtr<IStream> stream_;
  JxrContainer container_;
};

}  // namespace

HRESULT CreateJxrDecoder(IWICBitmapDecoder** decoder) {
  if (!decoder) return E_INVALIDARG;
  return HandOut(MakeCom<JxrDecoder>(), decoder);
}

bool LooksLikeJxr(const BYTE* head, size_t size) { return LooksLikeJxrHeader(head, size); }

}  // namespace vexmora
