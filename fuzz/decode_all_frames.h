// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a decoder fuzz target does with an input once a decoder exists:
// every frame's description, palette and profiles, its pixels in bands and
// one rectangle that starts mid-row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/io/memory_stream.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::fuzz {

// Keeps each run's buffers and work small while still reaching every row of
// ordinary images; of larger ones, the top bands and one row in the middle.
inline constexpr uint64_t kMaxBandBytes = 8u << 20;
inline constexpr uint64_t kMaxCopiedBytes = 32u << 20;

inline void CopyInBands(IWICBitmapFrameDecode* frame) {
  UINT width = 0, height = 0;
  GUID format{};
  if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format))) return;
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info || width == 0 || height == 0) return;
  const UINT stride = RowBytes(*info, width);
  if (stride == 0 || stride > kMaxBandBytes) return;
  const UINT bandRows = static_cast<UINT>(std::clamp<uint64_t>(kMaxBandBytes / stride, 1, (height + 2) / 3));
  std::vector<BYTE> band(static_cast<size_t>(stride) * bandRows);
  uint64_t copied = 0;
  for (UINT y = 0; y < height && copied < kMaxCopiedBytes; y += bandRows) {
    const UINT rows = std::min(bandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(frame->CopyPixels(&rect, stride, static_cast<UINT>(band.size()), band.data()))) return;
    copied += band.size();
  }
  const UINT x = width / 3;
  const WICRect inner{static_cast<INT>(x), static_cast<INT>(height / 2), static_cast<INT>(width - x), 1};
  frame->CopyPixels(&inner, stride, static_cast<UINT>(band.size()), band.data());
}

// Initialises the decoder on the bytes and walks up to maxFrames frames.
inline void DecodeAllFrames(IWICBitmapDecoder* decoder, const uint8_t* data, size_t size, UINT maxFrames) {
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  if (!stream || FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand))) return;
  UINT frames = 0;
  decoder->GetFrameCount(&frames);
  for (UINT i = 0; i < std::min(frames, maxFrames); ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(i, frame.put()))) continue;
    double dpiX = 0, dpiY = 0;
    frame->GetResolution(&dpiX, &dpiY);
    ComPtr<IWICPalette> palette;
    if (SUCCEEDED(CreatePalette(palette.put()))) frame->CopyPalette(palette.get());
    UINT contexts = 0;
    frame->GetColorContexts(0, nullptr, &contexts);
    CopyInBands(frame.get());
  }
}

}  // namespace vexmora::fuzz
