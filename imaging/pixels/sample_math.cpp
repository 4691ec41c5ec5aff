// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/sample_math.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vexmora {
namespace {

uint32_t BitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float FloatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

}  // namespace

float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  const uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0) {
    // Zero or subnormal: mantissa x 2^-24, exact in float.
    const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
    return FloatOf(BitsOf(magnitude) | sign);
  }
  if (exponent == 31) return FloatOf(sign | 0x7F800000u | (mantissa << 13));
  return FloatOf(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint16_t FloatToHalf(float value) {
  uint32_t bits = BitsOf(value);
  const uint32_t sign = bits & 0x80000000u;
  bits ^= sign;
  uint32_t half;
  if (bits >= 0x47800000u) {
    // At least 2^16: infinity; NaN stays a (quiet) NaN.
    half = bits > 0x7F800000u ? 0x7E00u : 0x7C00u;
  } else if (bits < 0x38800000u) {
    // Below 2^-14: subnormal. Adding 0.5 puts the ten result bits at the
    // bottom of the mantissa and lets the FPU round to nearest even.
    constexpr uint32_t kMagic = 126u << 23;
    half = BitsOf(FloatOf(bits) + FloatOf(kMagic)) - kMagic;
  } else {
    const uint32_t odd = (bits >> 13) & 1u;
    bits += (static_cast<uint32_t>(15 - 127) << 23) + 0xFFFu + odd;
    half = bits >> 13;
  }
  return static_cast<uint16_t>((sign >> 16) | half);
}

double SrgbToLinear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

const std::array<float, 9 * 256 + 1> kSrgbCurve = [] {
  std::array<float, 9 * 256 + 1> curve{};
  for (size_t i = 0; i < curve.size(); ++i) {
    const double x = FloatOf(kSrgbCurveFirst + static_cast<uint32_t>(i << kSrgbCurveStepBits));
    curve[i] = static_cast<float>(1.055 * std::pow(x, 1.0 / 2.4) - 0.055);
  }
  return curve;
}();

const float* SrgbToLinearTable8() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(SrgbToLinear(i / 255.0));
    return t;
  }();
  return table.data();
}

const float* SrgbToLinearTable16() {
  static const auto table = [] {
    std::vector<float> t(65536);
    for (int i = 0; i < 65536; ++i) t[i] = static_cast<float>(SrgbToLinear(i / 65535.0));
    return t;
  }();
  return table.data();
}

}  // namespace vexmora
