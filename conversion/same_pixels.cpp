// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/same_pixels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/com/com.h"
#include "imaging/com/interfaces.h"
#include "imaging/factory.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {
namespace {

// Rows compared at a time: enough for few calls, little memory for wide images.
constexpr UINT kBandRows = 64;

// Brings the copy into the original's pixel format and compares the two band by band, byte for
// byte, so float 0.0 and -0.0 differ. Whatever cannot be read or converted counts as different.
// Swapping the two frames may change the answer, as the original's format decides the conversion.
bool SameFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* original, IWICBitmapFrameDecode* copy) {
  UINT width = 0, height = 0, copyWidth = 0, copyHeight = 0;
  WICPixelFormatGUID format{};
  if (FAILED(original->GetSize(&width, &height)) || FAILED(copy->GetSize(&copyWidth, &copyHeight)) ||
      width != copyWidth || height != copyHeight || FAILED(original->GetPixelFormat(&format))) {
    return false;
  }
  const PixelFormatInfo* info = FindPixelFormat(format);
  // Padding and palette indices say nothing about the picture by themselves.
  if (!info || info->IsIndexed() || std::strchr(info->channels, 'X')) return false;
  const UINT stride = RowBytes(*info, width);
  // With no bytes to a row, memcmp would compare nothing and find the frames equal.
  if (stride == 0) return false;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(copy, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return false;
  }
  std::vector<BYTE> a, b;
  try {
    // An image of fewer than 64 rows needs only its own height; later bands reuse both buffers.
    a.resize(static_cast<size_t>(stride) * std::min(height, kBandRows));
    b.resize(a.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (UINT y = 0; y < height; y += kBandRows) {
    // The last band takes what is left: 150 rows go as 64, 64 and 22.
    const UINT rows = std::min(kBandRows, height - y);
    const WICRect band{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    const UINT size = stride * rows;
    if (FAILED(original->CopyPixels(&band, stride, size, a.data())) ||
        FAILED(converter->CopyPixels(&band, stride, size, b.data())) ||
        std::memcmp(a.data(), b.data(), size) != 0)
      return false;
  }
  return true;
}

}  // namespace

// Each call makes its own factory and decoders, so the threads of OutputsAmongInputs that call it
// at once share none of them through here. The frame counts are compared before any pixels are
// decoded, and zero frames is refused because the loop below would then run no comparison and
// report a match.
bool SamePixels(const std::wstring& original, const std::wstring& copy) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> a, b;
  UINT frames = 0, copyFrames = 0;
  if (FAILED(CreateImagingFactory(factory.put())) ||
      FAILED(factory->CreateDecoderFromFilename(original.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, a.put())) ||
      FAILED(factory->CreateDecoderFromFilename(copy.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, b.put())) ||
      FAILED(a->GetFrameCount(&frames)) || FAILED(b->GetFrameCount(&copyFrames)) || frames != copyFrames ||
      frames == 0) {
    return false;
  }
  // Frames are paired by index, so the same pages in another order do not match; the first
  // difference ends the work.
  for (UINT i = 0; i < frames; ++i) {
    ComPtr<IWICBitmapFrameDecode> frameA, frameB;
    if (FAILED(a->GetFrame(i, frameA.put())) || FAILED(b->GetFrame(i, frameB.put())) ||
        !SameFrame(factory.get(), frameA.get(), frameB.get()))
      return false;
  }
  return true;
}

}  // namespace vexmora
