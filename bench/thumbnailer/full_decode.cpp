// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// full_decode FILE: decodes the whole first frame through the imaging layer
// into the thumbnailer's display format, in bands of 64 rows, and drops the
// pixels: what a thumbnail costs without a reduced decode.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "imaging/com/interfaces.h"
#include "imaging/io/utf8.h"
#include "thumbnailer/display_pixels.h"

namespace {

HRESULT DecodeAll(IWICImagingFactory* factory, const char* path) {
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr =
          factory->CreateDecoderFromFilename(vexmora::Utf8ToWide(path).c_str(), nullptr, GENERIC_READ,
                                             WICDecodeMetadataCacheOnDemand, decoder.put());
      FAILED(hr))
    return hr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (HRESULT hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return hr;
  ComPtr<IWICBitmapSource> display;
  if (HRESULT hr = vexmora::thumbnail::DisplayPixels(factory, frame.get(), display.put()); FAILED(hr))
    return hr;
  UINT width = 0, height = 0;
  if (HRESULT hr = display->GetSize(&width, &height); FAILED(hr)) return hr;
  constexpr UINT kBandRows = 64;
  const UINT stride = width * 4;
  std::vector<BYTE> band(size_t{stride} * kBandRows);
  for (UINT y = 0; y < height; y += kBandRows) {
    const UINT rows = std::min(kBandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (HRESULT hr = display->CopyPixels(&rect, stride, stride * rows, band.data()); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: full_decode FILE\n");
    return 2;
  }
  CoInitialize(nullptr);
  HRESULT hr = E_FAIL;
  {
    ComPtr<IWICImagingFactory> factory;
    hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          factory.put_void());
    if (SUCCEEDED(hr)) hr = DecodeAll(factory.get(), argv[1]);
  }
  CoUninitialize();
  if (FAILED(hr)) std::fprintf(stderr, "full_decode: %s: error 0x%08x\n", argv[1], static_cast<unsigned>(hr));
  return FAILED(hr) ? 1 : 0;
}
