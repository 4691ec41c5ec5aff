// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR encoder: one scanline image, ZIP-compressed (lossless), its
// rows handed to the library as they arrive; the library keeps one chunk
// (16 rows) and writes the chunk offsets at the end.
//
// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   Reading and writing image files (the C++ API):
//     https://openexr.com/en/latest/ReadingAndWritingImageFiles.html
//   OpenEXR standard attributes (xDensity): https://openexr.com/en/latest/StandardAttributes.html

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/codecs/exr/exr_common.h"

namespace vexmora::exr {
namespace {

class ExrFrameEncode final : public FrameEncodeBase {
 public:
  explicit ExrFrameEncode(ComPtr<IStream> stream)
      : FrameEncodeBase(std::span<const OptionSpec>{}), stream_(std::move(stream)) {}

 protected:
  GUID NegotiatePixelFormat(const GUID& requested) override;
  HRESULT BeginPixels() override;
  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override;
  HRESULT CommitFrame() override;

 private:
  HRESULT Failure(HRESULT otherwise) const {
    return out_ && FAILED(out_->failure()) ? out_->failure() : otherwise;
  }

  ComPtr<IStream> stream_;
  const ExrFormat* layout_ = nullptr;
  std::unique_ptr<ExrOutStream> out_;
  std::unique_ptr<Imf::OutputFile> file_;
};

class ExrEncoder final : public SingleFrameEncoder {
 public:
  ExrEncoder() : SingleFrameEncoder(ExrCodec()) {}

 protected:
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (HRESULT hr = CreateOptionBag(std::span<const OptionSpec>{}, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<ExrFrameEncode>(stream_);
    return S_OK;
  }
};

// Half holds 8-bit and half sources without loss; anything deeper is kept as float.
GUID ExrFrameEncode::NegotiatePixelFormat(const GUID& requested) {
  if (FindExrFormat(requested)) return requested;
  const PixelFormatInfo* info = FindPixelFormat(requested);
  if (!info) return *DecodedExrFormat(false, true, false).guid;
  const bool half = info->sample == SampleType::Half || (!info->IsHdr() && info->bitsPerChannel <= 8);
  const bool gray = info->ChannelCount() == 1 && info->channels[0] == 'K';
  return *DecodedExrFormat(half, info->HasAlpha(), gray).guid;
}

HRESULT ExrFrameEncode::BeginPixels() {
  layout_ = FindExrFormat(format());
  if (!layout_) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  ULONGLONG start = 0;
  if (HRESULT hr = stream_->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
  std::unique_ptr<ExrOutStream> out(new (std::nothrow) ExrOutStream(stream_.get(), start));
  if (!out) return E_OUTOFMEMORY;
  out_ = std::move(out);
  const ExrFormat& format = *layout_;
  return CallExr(
      [&] {
        const float aspect = dpiX() > 0 && dpiY() > 0 ? static_cast<float>(dpiY() / dpiX()) : 1.0f;
        Imf::Header header(static_cast<int>(width()), static_cast<int>(height()),
                           std::isfinite(aspect) ? aspect : 1);
        header.compression() = Imf::ZIP_COMPRESSION;
        const Imf::PixelType type = format.half ? Imf::HALF : Imf::FLOAT;
        for (const char* c = format.channels; *c; ++c)
          header.channels().insert(std::string(1, *c), Imf::Channel(type));
        if (dpiX() > 0 && std::isfinite(dpiX())) Imf::addXDensity(header, static_cast<float>(dpiX()));
        // Frames reach the encoder as scRGB; saying so spares readers a guess.
        Imf::addChromaticities(header, Imf::Chromaticities());
        file_.reset(new Imf::OutputFile(*out_, header, 0));
      },
      *out_, WINCODEC_ERR_INTERNALERROR);
}

HRESULT ExrFrameEncode::WriteRows(const BYTE* rows, UINT lineCount, UINT stride) {
  if (!file_) return Failure(WINCODEC_ERR_WRONGSTATE);
  const HRESULT hr = CallExr(
      [&] {
        file_->setFrameBuffer(ExrRows(*layout_, std::string(), rows, 0, static_cast<int>(rowsWritten()),
                                      width(), lineCount, stride, /*fillPadding=*/false));
        file_->writePixels(static_cast<int>(lineCount));
      },
      *out_, WINCODEC_ERR_INTERNALERROR);
  // The library cannot go on after a failed write.
  if (FAILED(hr)) file_.reset();
  return hr;
}

HRESULT ExrFrameEncode::CommitFrame() {
  if (!file_) return Failure(WINCODEC_ERR_WRONGSTATE);
  // Closing writes the chunk offsets; the library keeps a failure of that
  // to itself, so the stream's own record of it decides.
  file_.reset();
  return out_->failure();
}

}  // namespace

}  // namespace vexmora::exr

namespace vexmora {

HRESULT CreateExrEncoder(IWICBitmapEncoder** encoder) { return HandOut(MakeCom<exr::ExrEncoder>(), encoder); }

}  // namespace vexmora
