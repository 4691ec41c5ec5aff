// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/rate/jxr_fidelity.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include "imaging/pixels/sample_math.h"

namespace vexmora::jxr {
namespace {

// Measures how far a decoded sample lies from its original, as a PSNR in decibels. CanMeasure says
// which formats qualify, and SampleErrors picks the SumErrors instantiation for the sample type.
// That loop brings the colour channels of both images to a common scale and adds up their squared
// differences. The sum and its count stay apart in an ErrorSum until Psnr divides them.
bool IsColor(char channel) { return std::string_view("RGBKCMYk").find(channel) != std::string_view::npos; }

template <typename T>
T Load(const BYTE* p) {
  T value;
  // Copied rather than cast, since p may not be aligned for T.
  std::memcpy(&value, p, sizeof value);
  return value;
}

// One sample on the scale 0..1 that the PSNR is taken over, for each sample type.
double UNorm8(const BYTE* p) { return p[0] / 255.0; }
double UNorm16(const BYTE* p) { return Load<uint16_t>(p) / 65535.0; }
double Float32(const BYTE* p) { return LinearToSrgb(Load<float>(p)); }
double Half16(const BYTE* p) { return LinearToSrgb(HalfToFloat(Load<uint16_t>(p))); }
// 1.0 is stored as 8192, so an int16_t spans -4 to just under 4 before the sRGB curve.
double Fixed16(const BYTE* p) { return LinearToSrgb(static_cast<float>(Load<int16_t>(p) / 8192.0)); }
double Fixed32(const BYTE* p) { return LinearToSrgb(static_cast<float>(Load<int32_t>(p) / 16777216.0)); }

using LevelOf = double (*)(const BYTE*);

// The squared errors over the colour channels of the tiles' inner pixels,
// and how many there are. The sample type is a template argument so that
// the innermost loop calls no function through a pointer.
template <LevelOf level>
ErrorSum SumErrors(const PixelFormatInfo& format, const Sample& original, const BYTE* decoded,
                   UINT decodedStride) {
  UINT colors[16];
  UINT colorCount = 0;
  const UINT channels = format.ChannelCount();
  for (UINT c = 0; c < channels && colorCount < std::size(colors); ++c) {
    // Byte offsets within a pixel: 8-bit BGRA gives 0, 1 and 2, and alpha is left out of the
    // error.
    if (IsColor(format.channels[c])) colors[colorCount++] = c * (format.bitsPerChannel / 8);
  }
  const UINT pixelBytes = format.bitsPerPixel / 8;
  // An eighth of the tile is skipped on each side, where pixels border on another tile: a tile of
  // 64 counts its inner 48 x 48. Tiles under 16 count whole.
  const UINT margin = original.tile >= 16 ? original.tile / 8 : 0;
  ErrorSum errors;
  for (UINT y = 0; y < original.height; ++y) {
    const UINT ty = y % original.tile;
    if (ty < margin || ty >= original.tile - margin) continue;
    const BYTE* a = original.pixels.data() + size_t{y} * original.rowBytes;
    const BYTE* b = decoded + size_t{y} * decodedStride;
    for (UINT x = 0; x < original.width; ++x) {
      const UINT tx = x % original.tile;
      if (tx < margin || tx >= original.tile - margin) continue;
      const size_t pixel = size_t{x} * pixelBytes;
      for (UINT i = 0; i < colorCount; ++i) {
        const double error = level(a + pixel + colors[i]) - level(b + pixel + colors[i]);
        errors.sum += error * error;
      }
      // Counts channel values, not pixels, so the mean is per channel.
      errors.count += colorCount;
    }
  }
  return errors;
}

}  // namespace

bool CanMeasure(const PixelFormatInfo& format) {
  if (format.IsIndexed() || format.sample == SampleType::Packed) return false;
  const UINT bits = format.bitsPerChannel;
  if (format.sample == SampleType::UNorm) return bits == 8 || bits == 16;
  return bits == 16 || bits == 32;
}

// decoded must have the original's pixel layout and size; only its stride may differ.
ErrorSum SampleErrors(const PixelFormatInfo& format, const Sample& original, const BYTE* decoded,
                      UINT decodedStride) {
  switch (format.sample) {
    case SampleType::UNorm:
      return format.bitsPerChannel == 8 ? SumErrors<UNorm8>(format, original, decoded, decodedStride)
                                        : SumErrors<UNorm16>(format, original, decoded, decodedStride);
    case SampleType::Float:
      return SumErrors<Float32>(format, original, decoded, decodedStride);
    case SampleType::Half:
      return SumErrors<Half16>(format, original, decoded, decodedStride);
    case SampleType::Fixed16:
      return SumErrors<Fixed16>(format, original, decoded, decodedStride);
    case SampleType::Fixed32:
      return SumErrors<Fixed32>(format, original, decoded, decodedStride);
    case SampleType::Packed:
      break;
  }
  return {};
}

double Psnr(const ErrorSum& errors) {
  // No error at all is infinitely good; returning early also avoids dividing by zero.
  if (errors.count == 0 || errors.sum == 0.0) return std::numeric_limits<double>::infinity();
  // The peak is 1, so this is the inverse of the mean squared error: a mean of 0.0001 gives 40 dB.
  return 10.0 * std::log10(static_cast<double>(errors.count) / errors.sum);
}

}  // namespace vexmora::jxr
