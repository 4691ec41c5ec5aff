// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a decoder fuzz target does with an input: what the converter does
// with a file, under smaller limits. Every frame's description, palette and
// profiles, its thumbnail, and its pixels in full-width bands from the top;
// what came of it, for the checks the harness makes after.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/io/memory_stream.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::fuzz {

// Small enough that one input costs well under a millisecond of pixels,
// and that the budget's refusals are reached by small inputs; a decoder
// that allocates past its budget trips the fuzzer's malloc limit (run with
// -malloc_limit_mb=256). Ordinary images' paths are the same at any scale.
inline constexpr ImageLimits kFuzzLimits{1u << 16, 1u << 20, 4u << 20};
// The converter's band height.
inline constexpr UINT kBandRows = 64;

inline void UseFuzzLimits() {
  static const bool limited = (SetImageLimits(kFuzzLimits), true);
  (void)limited;
}

struct DecodeOutcome {
  bool whole = false;        // every frame walked gave all its pixels
  uint64_t largestBand = 0;  // bytes of the widest band of rows asked for
};

// The pixels of a source as the converter's encoders ask for them: true
// when they all came.
inline bool CopyInBands(IWICBitmapSource* source, DecodeOutcome* outcome) {
  UINT width = 0, height = 0;
  GUID format{};
  if (FAILED(source->GetSize(&width, &height)) || FAILED(source->GetPixelFormat(&format))) return false;
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info || width == 0 || height == 0 || uint64_t{width} * height > kFuzzLimits.maxPixels) return false;
  const UINT stride = RowBytes(*info, width);
  if (stride == 0) return false;
  std::vector<BYTE> band(size_t{stride} * kBandRows);
  outcome->largestBand = std::max<uint64_t>(outcome->largestBand, band.size());
  for (UINT y = 0; y < height; y += kBandRows) {
    const UINT rows = std::min(kBandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(source->CopyPixels(&rect, stride, stride * rows, band.data()))) return false;
  }
  return true;
}

inline void CopyColorContexts(IWICBitmapFrameDecode* frame) {
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0 || count > 8) return;
  std::vector<ComPtr<IWICColorContext>> held(count);
  std::vector<IWICColorContext*> contexts(count);
  for (UINT i = 0; i < count; ++i) {
    if (FAILED(CreateColorContext(held[i].put()))) return;
    contexts[i] = held[i].get();
  }
  frame->GetColorContexts(count, contexts.data(), &count);
}

inline void CopyThumbnail(HRESULT got, IWICBitmapSource* thumbnail, DecodeOutcome* outcome) {
  if (SUCCEEDED(got) && thumbnail) CopyInBands(thumbnail, outcome);
}

// Initialises the decoder on the bytes and walks up to maxFrames frames in order.
inline DecodeOutcome DecodeAllFrames(IWICBitmapDecoder* decoder, const uint8_t* data, size_t size,
                                     UINT maxFrames) {
  UseFuzzLimits();
  DecodeOutcome outcome;
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  if (!stream || FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand))) return outcome;
  ComPtr<IWICBitmapSource> containerThumbnail;
  CopyThumbnail(decoder->GetThumbnail(containerThumbnail.put()), containerThumbnail.get(), &outcome);
  UINT frames = 0;
  if (FAILED(decoder->GetFrameCount(&frames)) || frames == 0) return outcome;
  bool whole = true;
  for (UINT i = 0; i < std::min(frames, maxFrames); ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    // The converter gives up on a file at its first frame that fails.
    if (FAILED(decoder->GetFrame(i, frame.put()))) return outcome;
    double dpiX = 0, dpiY = 0;
    frame->GetResolution(&dpiX, &dpiY);
    ComPtr<IWICPalette> palette;
    if (SUCCEEDED(CreatePalette(palette.put()))) frame->CopyPalette(palette.get());
    CopyColorContexts(frame.get());
    ComPtr<IWICBitmapSource> thumbnail;
    CopyThumbnail(frame->GetThumbnail(thumbnail.put()), thumbnail.get(), &outcome);
    whole = CopyInBands(frame.get(), &outcome) && whole;
  }
  outcome.whole = whole;
  return outcome;
}

}  // namespace vexmora::fuzz
