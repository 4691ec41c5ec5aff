// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "thumbnailer/display_pixels.h"

#include "imaging/pixels/hdr_adapter.h"

namespace vexmora::thumbnail {
namespace {

// source as an 8-bit SDR PNG would take it: HDR frames tone mapped with the
// converter's defaults, every other frame as it is.
HRESULT AsSdr(IWICImagingFactory* factory, IWICBitmapSource* source, IWICBitmapSource** sdr) {
  ComPtr<IHdrFrameAdapter> hdr;
  ComPtr<IWICImagingFactory>::Share(factory).As(hdr);
  if (!hdr) {
    *sdr = ComPtr<IWICBitmapSource>::Share(source).detach();
    return S_OK;
  }
  return hdr->AdaptFrame(source, GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, HdrOptions{}, sdr,
                         nullptr);
}

}  // namespace

HRESULT DisplayPixels(IWICImagingFactory* factory, IWICBitmapSource* source, IWICBitmapSource** display,
                      REFGUID format) {
  if (!factory || !source || !display) return E_INVALIDARG;
  *display = nullptr;
  ComPtr<IWICBitmapSource> sdr;
  if (HRESULT hr = AsSdr(factory, source, sdr.put()); FAILED(hr)) return hr;
  ComPtr<IWICFormatConverter> converter;
  if (HRESULT hr = factory->CreateFormatConverter(converter.put()); FAILED(hr)) return hr;
  if (HRESULT hr = converter->Initialize(sdr.get(), format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom);
      FAILED(hr))
    return hr;
  *display = converter.detach();
  return S_OK;
}

}  // namespace vexmora::thumbnail
