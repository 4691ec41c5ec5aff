// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/sample_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vexmora {
namespace {

TEST(HalfFloat, EveryFiniteHalfSurvivesFloat) {
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 before reaching the
  // limit.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    // An exponent of all ones with a nonzero fraction is a NaN. Infinities have a zero fraction,
    // so they are still checked, as are both zeros.
    if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) continue;  // NaN payloads need not survive
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

TEST(HalfFloat, KnownEncodings) {
  struct Case {
    float value;
    uint16_t half;
  };
  // Halves near 1.0 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and goes
  // to the even code. 65520 is midway between 65504 and 65536, the first power of two out of
  // range, hence infinity.
  const Case cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {65504.0f, 0x7BFF},                      // largest finite
      {65520.0f, 0x7C00},                      // rounds up to infinity
      {std::ldexp(1.0f, -24), 0x0001},         // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},         // halfway to it: to even
      {std::ldexp(3.0f, -25), 0x0002},         // 1.5 subnormal steps: to even
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // halfway: to even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},  // halfway: to even
      {1.0f + std::ldexp(1.0f, -10), 0x3C01},
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
  // A NaN compares unequal even to itself, so it is tested with isnan rather than listed among the
  // cases.
  EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(Srgb, KnownValues) {
  EXPECT_NEAR(SrgbToLinear(0.5), 0.21404, 1e-5);
  EXPECT_NEAR(SrgbToLinear(0.04), 0.04 / 12.92, 1e-9);  // the linear toe
  EXPECT_DOUBLE_EQ(SrgbToLinear(1.0), 1.0);
  EXPECT_NEAR(LinearToSrgb(0.21404f), 0.5f, 1e-5f);
  // Input outside 0 to 1 is clamped before it becomes a code, and NaN becomes 0.
  EXPECT_EQ(LinearToSrgb(-1.0f), 0.0f);
  EXPECT_EQ(LinearToSrgb(7.0f), 1.0f);
  EXPECT_EQ(LinearToSrgb8(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(LinearToSrgb16(2.0f), 65535);
}

// The block form gives the bits of the one-value form, at every lane.
TEST(Srgb, ABlockEncodesAsEachValueAlone) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               -1.0f,
                               1e-30f,
                               0x1p-9f,
                               0.0031308f,
                               std::nextafter(0.0031308f, 1.0f),
                               0.5f,
                               std::nextafter(1.0f, 0.0f),
                               1.0f,
                               7.0f,
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN()};
  // Cubing crowds the samples towards zero, where the curve is steepest.
  for (int i = 0; i <= 200000; ++i) values.push_back(static_cast<float>(std::pow(i / 2e5, 3)));
  // Neighbouring blocks overlap by three values: numbers 61 to 63 sit at the end of the first
  // block and again at the start of the second.
  for (size_t first = 0; first < values.size(); first += 61) {  // not a multiple of the block: lanes move
    std::array<float, 64> block{};
    // The last block may be short; its tail stays zero and is not compared.
    const size_t count = std::min<size_t>(64, values.size() - first);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(first), count, block.begin());
    LinearToSrgb(block);
    for (size_t k = 0; k < count; ++k) {
      // Comparing bits tells -0 from 0 and lets equal NaNs match, which a float comparison would
      // not.
      ASSERT_EQ(std::bit_cast<uint32_t>(block[k]), std::bit_cast<uint32_t>(LinearToSrgb(values[first + k])))
          << values[first + k];
    }
  }
}

// Each code must decode to light that encodes back to itself, so no two neighbouring codes may
// merge, even in the dark end of the 16-bit table.
TEST(Srgb, EveryCodeSurvivesLinearLight) {
  const float* linear8 = SrgbToLinearTable8();
  for (int code = 0; code < 256; ++code) ASSERT_EQ(LinearToSrgb8(linear8[code]), code);
  const float* linear16 = SrgbToLinearTable16();
  for (int code = 0; code < 65536; ++code) ASSERT_EQ(LinearToSrgb16(linear16[code]), code);
}

TEST(Srgb, EncodingFollowsTheCurve) {
  const auto reference = [](double x) {
    return x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  };
  double worst = 0;
  // With cubes, about 146,000 of the million steps fall on the linear toe below 0.0031308; even
  // spacing would put about 3,100 there.
  for (int i = 0; i <= 1000000; ++i) {
    const float linear = static_cast<float>(std::pow(i / 1e6, 3));  // dense in the dark
    // Both sides get the already rounded float, so the error measured is that of the encoding and
    // not of the input.
    worst = std::max(worst, std::abs(LinearToSrgb(linear) - reference(linear)));
    // Away from a tie, the codes are the nearest ones.
    const double code8 = reference(linear) * 255, code16 = reference(linear) * 65535;
    // An error of 2e-6 is about 0.0005 of an 8-bit step, so outside this margin it cannot change
    // the rounding.
    if (std::abs(code8 - std::floor(code8) - 0.5) > 1e-3) {
      ASSERT_EQ(LinearToSrgb8(linear), std::lround(code8)) << linear;
    }
    // The same error is about 0.13 of a 16-bit step, which is why the margin here is so much
    // wider.
    if (std::abs(code16 - std::floor(code16) - 0.5) > 0.2) {
      ASSERT_EQ(LinearToSrgb16(linear), std::lround(code16)) << linear;
    }
  }
  EXPECT_LT(worst, 2e-6);
}

}  // namespace
}  // namespace vexmora
