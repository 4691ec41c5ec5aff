// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What every bitmap source that holds its own description shares: size,
// pixel format, resolution and palette answered from members, and the
// CopyPixels argument checks before the source's own CopyRect.
#pragma once

#include <vector>

#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"
#include "imaging/com/out_of_memory.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {

// WINCODEC_ERR_PALETTEUNAVAILABLE when colors is empty.
inline HRESULT CopyColors(const std::vector<WICColor>& colors, IWICPalette* palette) {
  if (!palette) return E_INVALIDARG;
  if (colors.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  return palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()));
}

template <class Primary, class... AlsoAnswers>
class SourceBase : public ComObject<Primary, AlsoAnswers...> {
 public:
  HRESULT GetSize(UINT* width, UINT* height) override {
    if (!width || !height) return E_INVALIDARG;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (!format) return E_INVALIDARG;
    *format = format_;
    return S_OK;
  }
  HRESULT GetResolution(double* dpiX, double* dpiY) override {
    if (!dpiX || !dpiY) return E_INVALIDARG;
    *dpiX = dpiX_;
    *dpiY = dpiY_;
    return S_OK;
  }
  // WINCODEC_ERR_PALETTEUNAVAILABLE when palette_ is empty.
  HRESULT CopyPalette(IWICPalette* palette) override { return CopyColors(palette_, palette); }
  // Checks the arguments, then hands a resolved, non-empty rectangle to CopyRect.
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    const PixelFormatInfo* info = FindPixelFormat(format_);
    if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    WICRect resolved{};
    if (HRESULT hr =
            CheckCopyRect(rect, width_, height_, info->bitsPerPixel, stride, bufferSize, buffer, &resolved);
        FAILED(hr)) {
      return hr;
    }
    if (resolved.Width == 0 || resolved.Height == 0) return S_OK;
    return OrOutOfMemory([&] { return CopyRect(resolved, stride, buffer); });
  }

 protected:
  // Writes rect's rows, in format_, stride bytes apart.
  virtual HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) = 0;

  UINT width_ = 0;
  UINT height_ = 0;
  GUID format_ = GUID_WICPixelFormatDontCare;
  double dpiX_ = 96.0;
  double dpiY_ = 96.0;
  std::vector<WICColor> palette_;
};

}  // namespace vexmora
