// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Sample encodings the format converter crosses: half floats and the sRGB
// transfer between encoded integers and linear (scRGB) light.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "imaging/pixels/select.h"

namespace vexmora {

float HalfToFloat(uint16_t half);
// Rounds to nearest even; overflow gives infinity, NaN stays NaN.
uint16_t FloatToHalf(float value);

// encoded in [0, 1] to linear light.
double SrgbToLinear(double encoded);

// Linear light of every 8-bit (256 entries) and 16-bit (65536) code.
const float* SrgbToLinearTable8();
const float* SrgbToLinearTable16();

// The encoding curve from 2^-9 to 1, 256 steps an octave, and the bits of its first point.
inline constexpr int kSrgbCurveStepBits = 23 - 8;
inline constexpr uint32_t kSrgbCurveFirst = 118u << 23;  // 2^-9
extern const std::array<float, 9 * 256 + 1> kSrgbCurve;

// Linear light to sRGB-encoded, to within 2e-6 (an eighth of a 16-bit code):
// the linear toe exactly, above it the curve interpolated over the float's
// bits. Input clamped to [0, 1]; NaN gives 0. Inline, as rows call it per sample.
inline float LinearToSrgb(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  if (linear <= 0.0031308f) return linear * 12.92f;
  const uint32_t offset = std::bit_cast<uint32_t>(linear) - kSrgbCurveFirst;
  const uint32_t step = offset >> kSrgbCurveStepBits;
  const float fraction =
      static_cast<float>(offset & ((1u << kSrgbCurveStepBits) - 1)) * (1.0f / (1u << kSrgbCurveStepBits));
  return kSrgbCurve[step] + fraction * (kSrgbCurve[step + 1] - kSrgbCurve[step]);
}

// LinearToSrgb over a block of values in place, to the same bits: the steps
// of the curve found in a loop of fixed length without branches (which the
// compiler does several values an instruction), read from the table in a
// pass of their own.
template <size_t N>
void LinearToSrgb(std::array<float, N>& values) {
  constexpr int32_t kFirst = static_cast<int32_t>(kSrgbCurveFirst);
  constexpr int32_t kLastOffset =
      ((static_cast<int32_t>(std::tuple_size_v<decltype(kSrgbCurve)>) - 1) << kSrgbCurveStepBits) - 1;
  std::array<int32_t, N> step;
  std::array<float, N> fraction, low, high;
  for (size_t k = 0; k < N; ++k) {
    // Below the curve (negative and NaN included) as its first step, above it as its last.
    const int32_t offset = std::clamp(std::bit_cast<int32_t>(values[k]) - kFirst, 0, kLastOffset);
    step[k] = offset >> kSrgbCurveStepBits;
    fraction[k] =
        static_cast<float>(offset & ((1 << kSrgbCurveStepBits) - 1)) * (1.0f / (1 << kSrgbCurveStepBits));
  }
  for (size_t k = 0; k < N; ++k) {
    low[k] = kSrgbCurve[static_cast<size_t>(step[k])];
    high[k] = kSrgbCurve[static_cast<size_t>(step[k]) + 1];
  }
  for (size_t k = 0; k < N; ++k) {
    const float v = values[k];
    const float curve = low[k] + fraction[k] * (high[k] - low[k]);
    values[k] = Select(v > 0.0f, Select(v >= 1.0f, 1.0f, Select(v <= 0.0031308f, v * 12.92f, curve)), 0.0f);
  }
}

// To the nearest code.
inline uint8_t LinearToSrgb8(float linear) {
  return static_cast<uint8_t>(LinearToSrgb(linear) * 255.0f + 0.5f);
}
inline uint16_t LinearToSrgb16(float linear) {
  return static_cast<uint16_t>(LinearToSrgb(linear) * 65535.0f + 0.5f);
}

}  // namespace vexmora
