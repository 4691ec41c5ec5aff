// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "thumbnailer/display_pixels.h"

namespace vexmora::thumbnail {

HRESULT DisplayPixels(IWICImagingFactory* factory, IWICBitmapSource* source, IWICBitmapSource** display) {
  if (!factory || !source || !display) return E_INVALIDARG;
  *display = nullptr;
  ComPtr<IWICFormatConverter> converter;
  if (HRESULT hr = factory->CreateFormatConverter(converter.put()); FAILED(hr)) return hr;
  if (HRESULT hr = converter->Initialize(source, kDisplayFormat, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom);
      FAILED(hr))
    return hr;
  *display = converter.detach();
  return S_OK;
}

}  // namespace vexmora::thumbnail
