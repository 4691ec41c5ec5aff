// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A (container, one image per file);
// pixels decoded by jxrlib in the vexmora-hdp-decode helper process, the
// thumbnail by jxrlib's reduced-resolution decode (1/16 of each side).

#include <algorithm>
#include <memory>

#include "imaging/codecs/jxr/jxr_band_reader.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_container.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/copy_rect.h"
#include "imaging/frame_decode_base.h"

namespace vexmora {
namespace {

constexpr uint8_t kThumbnailScale = 16;

// The frame at 1/16 of each side, decoded only when its pixels are asked for.
class JxrThumbnail final : public ComObject<IWICBitmapSource> {
 public:
  JxrThumbnail(ComPtr<IStream> stream, const JxrImageShape& shape, double dpiX, double dpiY)
      : shape_(shape), dpiX_(dpiX), dpiY_(dpiY), pixels_(std::move(stream), shape) {}

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (!width || !height) return E_INVALIDARG;
    *width = shape_.width;
    *height = shape_.height;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (!format) return E_INVALIDARG;
    *format = shape_.format;
    return S_OK;
  }
  HRESULT GetResolution(double* dpiX, double* dpiY) override {
    if (!dpiX || !dpiY) return E_INVALIDARG;
    *dpiX = dpiX_;
    *dpiY = dpiY_;
    return S_OK;
  }
  HRESULT CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    WICRect resolved{};
    const UINT bits = FindPixelFormat(shape_.format)->bitsPerPixel;
    if (HRESULT hr = CheckCopyRect(rect, shape_.width, shape_.height, bits, stride, bufferSize, buffer, &resolved);
        FAILED(hr))
      return hr;
    if (resolved.Width == 0 || resolved.Height == 0) return S_OK;
    return pixels_.CopyRect(resolved, stride, buffer);
  }

 private:
  JxrImageShape shape_;
  double dpiX_, dpiY_;
  JxrBandReader pixels_;
};

class JxrFrameDecode final : public FrameDecodeBase {
 public:
  JxrFrameDecode(ComPtr<IStream> stream, const JxrContainer& container)
      : stream_(stream),
        container_(container),
        pixels_(std::move(stream), JxrImageShape{container.Width(), container.Height(), container.pixelFormat,
                                                 container.orientation, 1}) {
    width_ = container.Width();
    height_ = container.Height();
    format_ = container.pixelFormat;
    dpiX_ = container.dpiX;
    dpiY_ = container.dpiY;
    if (jxr::SwapsAxes(container.orientation)) std::swap(dpiX_, dpiY_);
    if (!container.iccProfile.empty()) profiles_.push_back(container.iccProfile);
  }

  // Offered where the reduced image still has 16 pixels a side.
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override {
    if (!thumbnail) return E_INVALIDARG;
    *thumbnail = nullptr;
    if (std::min(width_, height_) < 16u * kThumbnailScale) return WINCODEC_ERR_CODECNOTHUMBNAIL;
    auto reduced = [](UINT side) { return (side + kThumbnailScale - 1) / kThumbnailScale; };
    const JxrImageShape shape{reduced(width_), reduced(height_), format_, container_.orientation, kThumbnailScale};
    return HandOut(MakeCom<JxrThumbnail>(stream_, shape, dpiX_ / kThumbnailScale, dpiY_ / kThumbnailScale),
                   thumbnail);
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
