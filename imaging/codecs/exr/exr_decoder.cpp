// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR decoder: the first part of a file, scanlines or tiles, any
// compression the library reads, as linear BT.709 half or float pixels
// (RGB, RGBA, or gray from Y alone). The
// header is checked first (exr_header.h); the C++ library then reads the
// rows each request asks for, so memory stays at one band and one chunk.
//
// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   Reading and writing image files (the C++ API):
//     https://openexr.com/en/latest/ReadingAndWritingImageFiles.html
//   Technical introduction ("premultiplied" colour):
//     https://openexr.com/en/latest/TechnicalIntroduction.html

#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codecs/exr/exr_chunk_check.h"
#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/codecs/exr/exr_common.h"
#include "imaging/codecs/exr/exr_header.h"
#include "imaging/io/stream.h"

namespace vexmora::exr {
namespace {

constexpr BYTE kMagic[4] = {0x76, 0x2f, 0x31, 0x01};

class ExrFrameDecode final : public FrameDecodeBase {
 public:
  ExrFrameDecode(ComPtr<IStream> stream, uint64_t start, uint64_t size, const ExrHeader& header)
      : stream_(std::move(stream)), start_(start), size_(size), header_(header) {
    width_ = header.width;
    height_ = header.height;
    format_ = *header.format->guid;
    dpiX_ = header.dpiX;
    dpiY_ = header.dpiY;
    // OpenEXR holds scene light: 1.0 is the scene's reference white, not 80 nits.
    statedMeaning_ = ColorMeaning{Transfer::Linear, Primaries::Bt709, Referral::Scene};
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override;

 private:
  HRESULT Open();
  HRESULT ReadRows(UINT y, UINT rows, BYTE* pixels, size_t stride);

  ComPtr<IStream> stream_;
  uint64_t start_;
  uint64_t size_;
  ExrHeader header_;
  std::unique_ptr<ExrInStream> in_;
  std::unique_ptr<ExrChunkCheck> chunks_;
  std::unique_ptr<Imf::InputFile> file_;
  std::vector<BYTE> band_;  // whole rows, for a rectangle narrower than the image
};

HRESULT ExrFrameDecode::Open() {
  std::unique_ptr<ExrInStream> in(new (std::nothrow) ExrInStream(stream_.get(), start_, size_));
  std::unique_ptr<ExrChunkCheck> chunks(new (std::nothrow) ExrChunkCheck(stream_.get(), start_, size_));
  if (!in || !chunks) return E_OUTOFMEMORY;
  if (HRESULT hr = chunks->Open(); FAILED(hr)) return hr;
  std::unique_ptr<Imf::InputFile> file;
  bool same = false;
  const HRESULT hr = CallExr(
      [&] {
        // Decoding stays on the calling thread: conversions already run side by side.
        file.reset(new Imf::InputFile(*in, 0));
        const IMATH_NAMESPACE::Box2i& window = file->header().dataWindow();
        same = window.min.x == header_.originX && window.min.y == header_.originY &&
               int64_t{window.max.x} - window.min.x + 1 == width_ &&
               int64_t{window.max.y} - window.min.y + 1 == height_;
      },
      *in, WINCODEC_ERR_BADHEADER);
  if (FAILED(hr)) return hr;
  // The stream changed under us.
  if (!same) return WINCODEC_ERR_BADIMAGE;
  in_ = std::move(in);
  chunks_ = std::move(chunks);
  file_ = std::move(file);
  return S_OK;
}

HRESULT ExrFrameDecode::ReadRows(UINT y, UINT rows, BYTE* pixels, size_t stride) {
  if (HRESULT hr = chunks_->CheckRows(y, rows); FAILED(hr)) return hr;
  const ExrFormat& format = *header_.format;
  return CallExr(
      [&] {
        file_->setFrameBuffer(ExrRows(format, header_.layer, pixels, header_.originX,
                                      header_.originY + static_cast<int>(y), width_, rows, stride,
                                      /*fillPadding=*/true));
        file_->readPixels(header_.originY + static_cast<int>(y),
                          header_.originY + static_cast<int>(y + rows - 1));
      },
      *in_, WINCODEC_ERR_BADIMAGE);
}

HRESULT ExrFrameDecode::CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) {
  if (!file_) {
    if (HRESULT hr = Open(); FAILED(hr)) return hr;
  }
  const ExrFormat& format = *header_.format;
  const size_t rowBytes = size_t{width_} * format.PixelBytes();
  const UINT y = static_cast<UINT>(rect.Y), rows = static_cast<UINT>(rect.Height);
  if (rect.X == 0 && static_cast<UINT>(rect.Width) == width_) {
    if (HRESULT hr = ReadRows(y, rows, buffer, stride); FAILED(hr)) return hr;
  } else {
    try {
      band_.resize(rowBytes * rows);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (HRESULT hr = ReadRows(y, rows, band_.data(), rowBytes); FAILED(hr)) return hr;
    const WICRect inBand{rect.X, 0, rect.Width, rect.Height};
    CopyRectFromImage(band_.data(), static_cast<UINT>(rowBytes), format.PixelBytes() * 8, inBand, stride,
                      buffer);
  }
  if (header_.convertToBt709 && !format.Gray()) {
    for (UINT row = 0; row < rows; ++row) {
      TransformPixels(header_.toBt709, buffer + size_t{row} * stride, static_cast<size_t>(rect.Width),
                      format.samples, format.half);
    }
  }
  return S_OK;
}

class ExrDecoder final : public RereadingDecoder {
 public:
  ExrDecoder() : RereadingDecoder(GUID_ContainerFormatExr) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    uint64_t end = 0;
    if (HRESULT hr = StreamSize(stream, &end); FAILED(hr)) return hr;
    size_ = end > start ? end - start : 0;
    return ReadExrHeader(stream, start, size_, &header_);
  }
  UINT FrameCount() const override { return 1; }
  HRESULT CreateFrame(UINT, IWICBitmapFrameDecode** frame) override {
    return HandOut(MakeCom<ExrFrameDecode>(stream_, start_, size_, header_), frame);
  }

 private:
  uint64_t size_ = 0;
  ExrHeader header_;
};

}  // namespace

}  // namespace vexmora::exr

namespace vexmora {

HRESULT CreateExrDecoder(IWICBitmapDecoder** decoder) { return HandOut(MakeCom<exr::ExrDecoder>(), decoder); }

bool LooksLikeExr(const BYTE* head, size_t size) {
  return size >= sizeof(exr::kMagic) && std::memcmp(head, exr::kMagic, sizeof(exr::kMagic)) == 0;
}

}  // namespace vexmora
