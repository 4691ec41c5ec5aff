// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/jxr_fidelity.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "imaging/sample_math.h"

namespace vexmora::jxr {
namespace {

// Measures how close decoded pixels are to a sample of the original, as a PSNR in decibels.
// CanMeasure says whether a format's samples can be read at all and has to be asked first.
// SamplePsnr then walks both buffers in step, turns each pair of colour samples into levels with
// Level, and averages the squared differences. Channels outside the letters listed here, such as
// alpha, do not count.
bool IsColour(char channel) { return std::string_view("RGBKCMYk").find(channel) != std::string_view::npos; }

// Copied bytewise because a sample's address need not be aligned for T.
template <typename T>
T Load(const BYTE* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// One sample on the scale 0..1 that the PSNR is taken over.
double Level(const PixelFormatInfo& format, const BYTE* p) {
  switch (format.sample) {
    case SampleType::UNorm:
      return format.bitsPerChannel == 8 ? p[0] / 255.0 : Load<uint16_t>(p) / 65535.0;
    case SampleType::Float:
      // Linear samples go through the sRGB curve, so their errors are weighed on a scale like that
      // of the integer formats.
      return LinearToSrgb(Load<float>(p));
    case SampleType::Half:
      return LinearToSrgb(HalfToFloat(Load<uint16_t>(p)));
    case SampleType::Fixed16:
      // 1.0 is stored as 8192 here and as 16777216 in Fixed32, so 4096 is a linear 0.5.
      return LinearToSrgb(static_cast<float>(Load<int16_t>(p) / 8192.0));
    case SampleType::Fixed32:
      return LinearToSrgb(static_cast<float>(Load<int32_t>(p) / 16777216.0));
    case SampleType::Packed:
      break;
  }
  return 0.0;
}

}  // namespace

bool CanMeasure(const PixelFormatInfo& format) {
  if (format.IsIndexed() || format.sample == SampleType::Packed) return false;
  const UINT bits = format.bitsPerChannel;
  if (format.sample == SampleType::UNorm) return bits == 8 || bits == 16;
  return bits == 16 || bits == 32;
}

double SamplePsnr(const PixelFormatInfo& format, const Sample& original, const BYTE* decoded,
                  UINT decodedStride) {
  const UINT channels = format.ChannelCount();
  const UINT channelBytes = format.bitsPerChannel / 8;
  const UINT pixelBytes = format.bitsPerPixel / 8;
  // Leaves out a border of each tile: a tile of 64 has a margin of 8 and counts positions 8 to 55
  // both ways. Tiles under 16 count whole.
  const UINT margin = original.tile >= 16 ? original.tile / 8 : 0;
  double sum = 0.0;
  uint64_t count = 0;
  for (UINT y = 0; y < original.height; ++y) {
    const UINT ty = y % original.tile;
    if (ty < margin || ty >= original.tile - margin) continue;
    const BYTE* a = original.pixels.data() + size_t{y} * original.rowBytes;
    const BYTE* b = decoded + size_t{y} * decodedStride;
    for (UINT x = 0; x < original.width; ++x) {
      const UINT tx = x % original.tile;
      if (tx < margin || tx >= original.tile - margin) continue;
      for (UINT c = 0; c < channels; ++c) {
        if (!IsColour(format.channels[c])) continue;
        const size_t offset = size_t{x} * pixelBytes + size_t{c} * channelBytes;
        const double error = Level(format, a + offset) - Level(format, b + offset);
        sum += error * error;
        ++count;
      }
    }
  }
  // Identical pixels and a sample with nothing to count both give infinity, which also avoids
  // dividing by zero.
  if (count == 0 || sum == 0.0) return std::numeric_limits<double>::infinity();
  // The peak is 1, so this is 10 log10(1 / mean squared error): a steady error of 0.01 gives 40
  // dB.
  return 10.0 * std::log10(count / sum);
}

}  // namespace vexmora::jxr
