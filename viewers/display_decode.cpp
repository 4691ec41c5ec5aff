// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "viewers/display_decode.h"

#include <algorithm>
#include <cstdio>

#include "imaging/codec_kit/reduced_decode.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"
#include "thumbnailer/display_pixels.h"
#include "thumbnailer/thumbnail.h"

namespace vexmora::viewers {

// Turns the first frame of an in-memory HD Photo file into 8-bit RGB or RGBA rows that a viewer
// copies out. Open has to succeed first, since it creates the factory and frame that Prepare works
// from. Prepare chooses the full frame or a reduced decode and builds the converted source in
// display_, which CopyRows reads. It also sets decoded_ and alpha_, which fix the row layout, so a
// caller sizes its buffer after Prepare.
DisplayDecode::DisplayDecode() { initialized_ = SUCCEEDED(CoInitialize(nullptr)); }

DisplayDecode::~DisplayDecode() {
  // Members are destroyed only after this body ends, so the COM objects are released by hand while
  // COM is still initialised.
  display_.reset();
  frame_.reset();
  factory_.reset();
  // Balances a successful CoInitialize only; S_FALSE, for a thread already initialised, counts as
  // success and needs this call too.
  if (initialized_) CoUninitialize();
}

HRESULT DisplayDecode::Open(std::vector<uint8_t> bytes) {
  if (HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, factory_.put_void());
      FAILED(hr))
    return hr;
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::move(bytes));
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr = factory_->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                     decoder.put());
      FAILED(hr))
    return hr;
  // Only HD Photo: the viewers have their own loaders for everything else.
  GUID container;
  if (HRESULT hr = decoder->GetContainerFormat(&container); FAILED(hr)) return hr;
  if (container != GUID_ContainerFormatWmp) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  if (HRESULT hr = decoder->GetFrame(0, frame_.put()); FAILED(hr)) return hr;
  if (HRESULT hr = frame_->GetSize(&shown_.width, &shown_.height); FAILED(hr)) return hr;
  if (shown_.width == 0 || shown_.height == 0) return WINCODEC_ERR_BADIMAGE;
  return S_OK;
}

HRESULT DisplayDecode::Prepare(Size target) {
  if (!frame_) return WINCODEC_ERR_NOTINITIALIZED;
  ComPtr<IWICBitmapSource> source(ComPtr<IWICBitmapSource>::Share(frame_.get()));
  decoded_ = shown_;
  const UINT wanted = std::max(target.width, target.height);
  ComPtr<IReducedDecode> reductions;
  WICPixelFormatGUID stored;
  if (HRESULT hr = frame_->GetPixelFormat(&stored); FAILED(hr)) return hr;
  if (wanted > 0 && (target.width < shown_.width || target.height < shown_.height) &&
      thumbnail::ReducedDecodeKeepsTheMean(stored) &&
      SUCCEEDED(frame_->QueryInterface(IReducedDecode::kIid, reductions.put_void()))) {
    // Tries the strongest reduction first, so the first one covering target on both sides is the
    // smallest that will do. If d = 8 gives 500 by 375 for a target of 1000 by 750, d = 4 is tried
    // next. A reduction that fails is passed over, and when none fits, source stays the full
    // frame.
    for (UINT d = thumbnail::LargestReduction(shown_, wanted); d > 1; d /= 2) {
      ComPtr<IWICBitmapSource> reduced;
      Size size;
      if (SUCCEEDED(reductions->GetReducedDecode(d, reduced.put())) &&
          SUCCEEDED(reduced->GetSize(&size.width, &size.height)) && size.width >= target.width &&
          size.height >= target.height) {
        source = std::move(reduced);
        decoded_ = size;
        break;
      }
    }
  }
  WICPixelFormatGUID format;
  if (HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(format);
  // A format not found in the table counts as opaque. This is set before the memory check because
  // BytesPerPixel depends on it.
  alpha_ = info && info->HasAlpha();
  // The viewer holds the whole decoded image: a small file that unpacks to
  // more than the memory budget is refused before the viewer allocates it.
  if (HRESULT hr = CheckImageMemory(uint64_t{decoded_.width} * decoded_.height, BytesPerPixel()); FAILED(hr))
    return hr;
  return thumbnail::DisplayPixels(factory_.get(), source.get(), display_.put(),
                                  alpha_ ? GUID_WICPixelFormat32bppRGBA : GUID_WICPixelFormat24bppRGB);
}

HRESULT DisplayDecode::CopyRows(UINT top, UINT count, UINT stride, BYTE* buffer) {
  if (!display_) return WINCODEC_ERR_NOTINITIALIZED;
  // Testing top first keeps the unsigned subtraction from wrapping: with 100 rows and top 90, a
  // count of 20 exceeds the 10 left and is refused.
  if (!buffer || top > decoded_.height || count > decoded_.height - top ||
      stride < decoded_.width * BytesPerPixel())
    return E_INVALIDARG;
  // Leaving here also keeps count - 1 below from wrapping.
  if (count == 0) return S_OK;
  const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(decoded_.width), static_cast<INT>(count)};
  // The last row needs only its pixels, not a whole stride.
  const uint64_t size = uint64_t{stride} * (count - 1) + uint64_t{decoded_.width} * BytesPerPixel();
  // CopyPixels takes a 32-bit size, so a larger one would be cut short by the cast.
  if (size > UINT32_MAX) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  return display_->CopyPixels(&rect, stride, static_cast<UINT>(size), buffer);
}

std::string DescribeFailure(HRESULT hr) {
  const char* what = "the image could not be decoded";
  if (IsTooLarge(hr))
    what = "the image is larger than the decoder's limits";
  else if (hr == WINCODEC_ERR_UNKNOWNIMAGEFORMAT)
    what = "not an HD Photo (JPEG XR) image";
  else if (hr == WINCODEC_ERR_BADHEADER || hr == WINCODEC_ERR_BADIMAGE || hr == WINCODEC_ERR_BADSTREAMDATA)
    what = "the image is damaged";
  char text[128];
  // The cast suits %x, so E_OUTOFMEMORY prints as 0x8007000e.
  std::snprintf(text, sizeof text, "%s (error 0x%08x)", what, static_cast<unsigned>(hr));
  return text;
}

bool IsTooLarge(HRESULT hr) { return hr == WINCODEC_ERR_IMAGESIZEOUTOFRANGE || hr == E_OUTOFMEMORY; }

}  // namespace vexmora::viewers
