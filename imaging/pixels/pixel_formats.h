// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Every pixel format the codecs use, with the description the format
// converter works from.
#pragma once

#include <cstdint>

#include "imaging/com/com.h"
#include "imaging/com/pixel_format_guids.h"

namespace vexmora {

// How one sample is stored.
enum class SampleType : uint8_t {
  UNorm,    // unsigned integer, 0 to 2^bits - 1 (also sub-byte gray and indices)
  Float,    // IEEE 32-bit, linear (scRGB) light
  Half,     // IEEE 16-bit, linear light
  Fixed16,  // signed 16-bit, 13 fractional bits, linear light
  Fixed32,  // signed 32-bit, 24 fractional bits, linear light
  Packed,   // 555, 565, 5551, 101010, RGBE: bit fields of one pixel word
};

struct PixelFormatInfo {
  GUID guid;
  const char* name;  // "32bppBGRA"
  UINT bitsPerPixel;
  // Channels in memory order, one letter each: R G B A (alpha), X (padding),
  // K (gray), I (palette index), C M Y k (cyan, magenta, yellow, black), E (shared exponent).
  const char* channels;
  UINT bitsPerChannel;  // for Packed formats, of the widest field
  SampleType sample;
  bool premultiplied;

  bool IsIndexed() const { return channels[0] == 'I'; }
  bool HasAlpha() const;
  bool IsHdr() const { return sample != SampleType::UNorm && sample != SampleType::Packed; }
  UINT ChannelCount() const;
};

// Null for an unknown GUID (and for don't-care, which has no layout).
const PixelFormatInfo* FindPixelFormat(const GUID& format);

// Bytes of one row of width pixels, rounded up to whole bytes; 0 on overflow.
UINT RowBytes(const PixelFormatInfo& info, UINT width);

}  // namespace vexmora
