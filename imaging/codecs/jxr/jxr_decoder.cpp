// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A (container, one image per file);
// pixels decoded by jxrlib in the vexmora-jxr-decode helper process; the
// thumbnail and the reduced decodes by jxrlib's reduced-resolution decode.

#include <algorithm>
#include <utility>

#include "imaging/codec_kit/frame_decode_base.h"
#include "imaging/codec_kit/reduced_decode.h"
#include "imaging/codecs/jxr/helper/jxr_band_reader.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_container.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/com/out_of_memory.h"
#include "imaging/pixels/meaning_source_base.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {
namespace {

// Opens a one-image JPEG XR stream and serves its pixels, whole or reduced. Initialize parses the
// container once, and its result and the shared stream are what GetFrame builds a frame from.
// Parsing decodes no pixels: CopyRect on a frame or a reduced image passes each request to that
// object's own band reader. GetThumbnail is a fixed case of GetReducedDecode, which makes a
// separate image over the same stream.
constexpr UINT kThumbnailScale = 16;

// The frame reduced, decoded only when its pixels are asked for; its pixels
// mean what the frame's do (PQ codes stay PQ codes).
class JxrReducedImage final : public MeaningSourceBase {
 public:
  JxrReducedImage(ComPtr<IStream> stream, const JxrImageShape& shape, double dpiX, double dpiY,
                  const ColorMeaning& meaning)
      : pixels_(std::move(stream), shape) {
    width_ = shape.width;
    height_ = shape.height;
    format_ = shape.format;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    meaning_ = meaning;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    return pixels_.CopyRect(rect, stride, buffer);
  }

 private:
  JxrBandReader pixels_;
};

class JxrFrameDecode final : public FrameDecodeBase, public IReducedDecode {
 public:
  JxrFrameDecode(ComPtr<IStream> stream, const JxrContainer& container, const FrameMetadata& metadata)
      : stream_(stream),
        container_(container),
        pixels_(std::move(stream), JxrImageShape{container.Width(), container.Height(), container.pixelFormat,
                                                 container.orientation, 1, container.tileRowStarts}) {
    width_ = container.Width();
    height_ = container.Height();
    format_ = container.pixelFormat;
    dpiX_ = container.dpiX;
    dpiY_ = container.dpiY;
    // The header's orientation is applied to the pixels, so the frame is
    // shown as it is decoded and its orientation_ stays 1.
    if (jxr::SwapsAxes(container.orientation)) std::swap(dpiX_, dpiY_);
    if (!container.iccProfile.empty()) profiles_.push_back(container.iccProfile);
    exifColorSpace_ = container.exifColorSpace;
    metadata_ = metadata;
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    // The cast matters: the two bases sit at different addresses, and the caller must get the
    // IReducedDecode one.
    if (object && iid == IReducedDecode::kIid) {
      *object = static_cast<IReducedDecode*>(this);
      AddRef();
      return S_OK;
    }
    return FrameDecodeBase::QueryInterface(iid, object);
  }
  // Both bases declare these two, so one override sends references taken through either interface
  // to a single count.
  ULONG AddRef() override { return FrameDecodeBase::AddRef(); }
  ULONG Release() override { return FrameDecodeBase::Release(); }

  // The 1/16 decode, where it still has 16 pixels a side.
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override {
    if (!thumbnail) return E_INVALIDARG;
    *thumbnail = nullptr;
    // At scale 16 the shorter side must be at least 256 pixels. A smaller frame reports that it
    // has no thumbnail, while other failures pass through unchanged.
    const HRESULT hr = GetReducedDecode(kThumbnailScale, thumbnail);
    return hr == WINCODEC_ERR_UNSUPPORTEDOPERATION ? WINCODEC_ERR_CODECNOTHUMBNAIL : hr;
  }

  // libjxr's reductions, each side rounded up as it rounds them; offered
  // where the reduced image still has 16 pixels a side.
  HRESULT GetReducedDecode(UINT divisor, IWICBitmapSource** reduced) override {
    if (!reduced) return E_INVALIDARG;
    *reduced = nullptr;
    if (divisor == 1 || !IsDecodeScale(divisor) || std::min(width_, height_) < 16u * divisor)
      return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    auto side = [divisor](UINT length) { return (length + divisor - 1) / divisor; };
    const JxrImageShape shape{side(width_), side(height_), format_, container_.orientation,
                              static_cast<uint8_t>(divisor)};
    ColorMeaning meaning;
    if (HRESULT hr = GetColorMeaning(&meaning); FAILED(hr)) return hr;
    return OrOutOfMemory([&] {
      return HandOut(MakeCom<JxrReducedImage>(stream_, shape, dpiX_ / divisor, dpiY_ / divisor, meaning),
                     reduced);
    });
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    return pixels_.CopyRect(rect, stride, buffer);
  }

 private:
  ComPtr<IStream> stream_;
  JxrContainer container_;
  JxrBandReader pixels_;
};

class JxrDecoder final : public DecoderBase {
 public:
  JxrDecoder() : DecoderBase(GUID_ContainerFormatWmp) {}

  HRESULT Initialize(IStream* stream, WICDecodeOptions) override {
    if (!stream) return E_INVALIDARG;
    if (stream_) return WINCODEC_ERR_WRONGSTATE;
    JxrContainer container;
    if (HRESULT hr = OrOutOfMemory([&] { return ReadJxrContainer(stream, &container); }); FAILED(hr))
      return hr;
    container_ = std::move(container);
    metadata_ = FrameMetadata{};
    ReadMetadata(stream);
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
    if (const PixelFormatInfo* info = FindPixelFormat(container_.pixelFormat)) {
      const UINT rowBytes = RowBytes(*info, container_.Width());
      if (HRESULT hr = CheckHelperMemory(container_.orientation, rowBytes, container_.Height()); FAILED(hr))
        return hr;
    }
    return OrOutOfMemory(
        [&] { return HandOut(MakeCom<JxrFrameDecode>(stream_, container_, metadata_), frame); });
  }

 private:
  // The container's directory holds the descriptive tags, XMP and IPTC at
  // TIFF's own tag numbers, and points to Exif and GPS IFDs as TIFF does;
  // a malformed block costs only itself.
  void ReadMetadata(IStream* stream) {
    ByteSource bytes;
    BYTE header[8];
    TiffMetadata found;
    if (FAILED(StreamByteSource(stream, &bytes)) || bytes.size < sizeof header ||
        FAILED(bytes.read(0, sizeof header, header))) {
      return;
    }
    const uint64_t ifd = uint64_t(header[4]) | header[5] << 8 | header[6] << 16 | uint64_t(header[7]) << 24;
    if (FAILED(OrOutOfMemory([&] { return ReadTiffMetadata(bytes, true, ifd, &found); }))) return;
    metadata_.exif = std::move(found.tree);
    metadata_.AddXmp(found.xmp);
    metadata_.AddIptc(found.iptc);
  }

  FrameMetadata metadata_;
  ComPtr<IStream> stream_;
  JxrContainer container_;
};

}  // namespace

}  // namespace vexmora::jxr

namespace vexmora {

// The decoder comes back without a stream; Initialize must succeed before it can give a frame.
HRESULT CreateJxrDecoder(IWICBitmapDecoder** decoder) {
  if (!decoder) return E_INVALIDARG;
  return HandOut(MakeCom<jxr::JxrDecoder>(), decoder);
}

bool LooksLikeJxr(const BYTE* head, size_t size) { return jxr::LooksLikeJxrHeader(head, size); }

}  // namespace vexmora
