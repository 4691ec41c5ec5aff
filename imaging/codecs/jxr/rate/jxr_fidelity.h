// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// How close a decoded sample is to its original: PSNR over the colour
// channels (alpha and padding left out), each relative to its peak. Integer
// samples count as they are; linear-light (half, float, fixed point)
// samples count as their sRGB encoding clipped to 0..1, the picture a
// display shows.
#pragma once

#include <cstdint>

#include "imaging/codecs/jxr/rate/jxr_sample.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {

// Byte-aligned channels of 8, 16 or 32 bits; not indices, bilevel or packed fields.
bool CanMeasure(const PixelFormatInfo& format);

// Squared errors, each on the 0..1 scale, and how many were summed. Those
// of a sample's pieces add up to the whole sample's.
struct ErrorSum {
  double sum = 0.0;
  uint64_t count = 0;
};

// Each tile's outer pixels are left out: at the seams the codec's filters
// mix tiles that were not neighbours.
ErrorSum SampleErrors(const PixelFormatInfo& format, const Sample& original, const BYTE* decoded,
                      UINT decodedStride);

// In dB, infinite when there is no error.
double Psnr(const ErrorSum& errors);

}  // namespace vexmora::jxr
