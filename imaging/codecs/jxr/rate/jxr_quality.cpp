// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters;
// index i gives step i below 16, else (16 + i % 16) << (i / 16 - 1)).

#include "imaging/codecs/jxr/rate/jxr_quality.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexmora::jxr {
namespace {

constexpr int kMaxIndex = 255;

// Chroma steps relative to the luma step, in octaves: tuned for the
// smallest files at a given PSNR over R, G and B.
struct ChromaOffsets {
  double u, v;
};
constexpr ChromaOffsets kFullChroma{1.0, 1.25};
constexpr ChromaOffsets kHalfChroma{0.0, 0.25};

// An average photograph's level for a target, in log2 step: a line through
// the levels rate control chooses for 8-bit photographs, which spread about
// an octave either side of it.
constexpr double kByteStepAt35dB = 6.4;
constexpr double kStepPerDb = -0.25;

// How many octaves further each depth's step reaches for the same PSNR
// relative to its own peak, measured on photographs: libjxr keeps all 16
// bits of integers (256 times the 8-bit step), and maps half and float to
// integers of its own precision.
double DepthOctaves(SampleDepth depth) {
  switch (depth) {
    case SampleDepth::Short:
      return 8.0;
    case SampleDepth::Half:
      return 4.4;
    case SampleDepth::Float:
      return 6.0;
    default:
      return 0.0;
  }
}

}  // namespace

double TargetPsnr(float quality) {
  const double q = std::clamp(std::isnan(quality) ? 1.0 : static_cast<double>(quality), 0.0, 1.0);
  if (q >= 1.0) return std::numeric_limits<double>::infinity();
  const double line = 35.0 + 60.0 * (q - 0.15);
  return q <= 0.5 ? line : line + 20.0 * std::log10(0.5 / (1.0 - q));
}

double LogStep(int index) {
  index = std::clamp(index, 1, kMaxIndex);
  if (index < 16) return std::log2(index);
  return std::log2(16 + index % 16) + (index / 16 - 1);
}

// The steps rise with the index: the nearest is the first at or above
// logStep or the one before it, the smaller of equals.
int IndexForLogStep(double logStep) {
  int below = 1, above = kMaxIndex;
  if (LogStep(below) >= logStep) return below;
  if (LogStep(above) <= logStep) return above;
  while (above - below > 1) {
    const int middle = (below + above) / 2;
    (LogStep(middle) < logStep ? below : above) = middle;
  }
  return std::abs(LogStep(below) - logStep) <= std::abs(LogStep(above) - logStep) ? below : above;
}

Quantizers QuantizersForLevel(int level, SampleDepth depth, ChromaSampling chroma) {
  level = std::clamp(level, 0, kMaxLevel);
  if (level == 0) return Quantizers{};
  const double octaves = static_cast<double>(level) / kLevelsPerOctave;
  const auto y = static_cast<uint8_t>(IndexForLogStep(octaves));
  if (depth == SampleDepth::Bilevel) return Quantizers{y, y, y, y, y, y};
  const ChromaOffsets offsets = chroma == ChromaSampling::Half ? kHalfChroma : kFullChroma;
  const auto u = static_cast<uint8_t>(std::max<int>(y, IndexForLogStep(octaves + offsets.u)));
  const auto v = static_cast<uint8_t>(std::max<int>(y, IndexForLogStep(octaves + offsets.v)));
  return Quantizers{y, u, v, y, u, v};
}

int LevelForQuality(float quality, SampleDepth depth) {
  const double target = TargetPsnr(quality);
  if (std::isinf(target)) return 0;
  if (depth == SampleDepth::Bilevel) {
    const float q = std::clamp(std::isnan(quality) ? 1.0f : quality, 0.0f, 1.0f);
    return static_cast<int>(std::lround(std::log2(8.0f - 5.0f * q) * kLevelsPerOctave));
  }
  const double octaves = kByteStepAt35dB + kStepPerDb * (target - 35.0) + DepthOctaves(depth);
  return std::clamp(static_cast<int>(std::lround(octaves * kLevelsPerOctave)), kFinestLossyLevel, kMaxLevel);
}

Quantizers QuantizersForQuality(float quality, SampleDepth depth) {
  return QuantizersForLevel(LevelForQuality(quality, depth), depth);
}

}  // namespace vexmora::jxr
