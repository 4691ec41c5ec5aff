// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/bitmap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"
#include "imaging/pixels/source_base.h"

namespace vexmora {
namespace {

// Keeps an image whole in memory as one block of equally spaced rows, and builds such images
// zero-filled, from a caller's buffer or from another source. The three creation functions go
// through MakeBitmap, which runs Allocate before any pixel is touched, since the stride and the
// block exist only after it. CopyRect then serves rectangles out of that block. The new object is
// handed out last, so a failure on the way leaves the caller's pointer null.
class Bitmap final : public SourceBase<IWICBitmap, IWICBitmapSource> {
 public:
  HRESULT Allocate(UINT width, UINT height, const GUID& format) {
    info_ = FindPixelFormat(format);
    if (!info_) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (HRESULT hr = CheckImageSize(width, height); FAILED(hr)) return hr;
    stride_ = RowBytes(*info_, width);
    // Zero is treated as a row size that cannot be used; CreateBitmapFromSource also divides by
    // the stride, so it must not get past here.
    if (stride_ == 0) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    try {
      // Widened before multiplying: a stride of 65536 and a height of 65536 make 2^32, which would
      // wrap to 0 in a UINT.
      pixels_.assign(static_cast<size_t>(stride_) * height, 0);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    // Set only once the pixels exist, so a failed allocation does not leave a size without storage
    // behind it.
    width_ = width;
    height_ = height;
    format_ = info_->guid;
    return S_OK;
  }

  UINT stride() const { return stride_; }
  BYTE* pixels() { return pixels_.data(); }

  HRESULT SetPalette(IWICPalette* palette) override {
    if (!palette) return E_INVALIDARG;
    // The colours are copied out, so the bitmap does not keep the palette object; an empty result
    // leaves the earlier colours in place.
    std::vector<WICColor> colors = PaletteColors(palette);
    if (colors.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    palette_ = std::move(colors);
    return S_OK;
  }

  HRESULT SetResolution(double dpiX, double dpiY) override {
    // Both values are checked before either is stored, so a rejected pair changes nothing. NaN and
    // infinity fail isfinite.
    if (!(std::isfinite(dpiX) && std::isfinite(dpiY) && dpiX > 0 && dpiY > 0)) return E_INVALIDARG;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    return S_OK;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    // CopyRectFromImage does no bounds checks, so rect and stride must have been checked against
    // this bitmap before the call.
    CopyRectFromImage(pixels_.data(), stride_, info_->bitsPerPixel, rect, stride, buffer);
    return S_OK;
  }

 private:
  const PixelFormatInfo* info_ = nullptr;
  UINT stride_ = 0;
  std::vector<BYTE> pixels_;
};

HRESULT MakeBitmap(UINT width, UINT height, const GUID& format, ComPtr<Bitmap>* bitmap) {
  auto created = MakeCom<Bitmap>();
  if (!created) return E_OUTOFMEMORY;
  if (HRESULT hr = created->Allocate(width, height, format); FAILED(hr)) return hr;
  *bitmap = std::move(created);
  return S_OK;
}

}  // namespace

HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, IWICBitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  ComPtr<Bitmap> created;
  if (HRESULT hr = MakeBitmap(width, height, format, &created); FAILED(hr)) return hr;
  return HandOut(std::move(created), bitmap);
}

HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                               UINT bufferSize, const BYTE* buffer, IWICBitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  ComPtr<Bitmap> created;
  if (HRESULT hr = MakeBitmap(width, height, format, &created); FAILED(hr)) return hr;
  // The caller's buffer is checked as a CopyPixels target of the same shape.
  const PixelFormatInfo* info = FindPixelFormat(format);
  // The null rectangle below resolves to the full image. For 10 by 2 pixels at 24 bits and a
  // stride of 32, a buffer of 32 + 30 = 62 bytes is enough.
  WICRect all{};
  if (HRESULT hr =
          CheckCopyRect(nullptr, width, height, info->bitsPerPixel, stride, bufferSize, buffer, &all);
      FAILED(hr)) {
    return hr;
  }
  CopyRectFromImage(buffer, stride, info->bitsPerPixel, all, created->stride(), created->pixels());
  return HandOut(std::move(created), bitmap);
}

HRESULT CreateBitmapFromSource(IWICBitmapSource* source, IWICBitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  if (!source) return E_INVALIDARG;
  UINT width = 0, height = 0;
  GUID format{};
  double dpiX = 96.0, dpiY = 96.0;
  if (HRESULT hr = source->GetSize(&width, &height); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetResolution(&dpiX, &dpiY); FAILED(hr)) return hr;
  ComPtr<Bitmap> created;
  if (HRESULT hr = MakeBitmap(width, height, format, &created); FAILED(hr)) return hr;
  // In bands, as one call's buffer size cannot describe a bitmap beyond 4 GiB.
  const UINT stride = created->stride();
  // Keeps stride * rows within 1 GiB, so it fits the UINT size argument: a stride of 40000 gives
  // 26843 rows. A stride above 1 GiB divides to 0, hence the minimum of one row.
  const UINT bandRows = std::max<UINT>(1, (1u << 30) / stride);
  for (UINT y = 0; y < height; y += bandRows) {
    const UINT rows = std::min(bandRows, height - y);
    const WICRect band{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    // The offset is computed in size_t because, unlike a band's size, it can pass 4 GiB.
    BYTE* target = created->pixels() + static_cast<size_t>(y) * stride;
    if (HRESULT hr = source->CopyPixels(&band, stride, stride * rows, target); FAILED(hr)) return hr;
  }
  created->SetResolution(dpiX, dpiY);  // a source's odd resolution keeps the default
  ComPtr<IWICPalette> palette;
  // The palette is optional: if the source has none to give, the bitmap is still returned, just
  // without colours.
  if (SUCCEEDED(CreatePalette(palette.put())) && SUCCEEDED(source->CopyPalette(palette.get()))) {
    created->SetPalette(palette.get());
  }
  return HandOut(std::move(created), bitmap);
}

}  // namespace vexmora
