// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): how libjxr codes 32-bit float samples, as the
// LEN_MANTISSA and EXP_BIAS of the image plane header state.

// libjxr turns each float sample into an integer, its exponent rebased by
// the bias above its top mantissa bits, and codes those integers. A
// lossless encode keeps the most mantissa bits that stay exact for any
// picture: 16, with the bias that maps every exponent of a float (libjxr
// stores 128 plus the bias). At 19 bits a flat picture at the largest
// exponents overflows libjxr's coder (an assertion ends the process); 17
// and 18 held in our trials with too little to spare.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmora::jxr {

inline constexpr uint8_t kLosslessFloatMantissaBits = 16;
inline constexpr int8_t kLosslessFloatExponentBias = -1;

// True when a lossless encode gives back the sample's every bit: its
// mantissa below the kept bits is zero, and it is not negative zero, which
// comes back as zero. Infinities and NaNs of such mantissas survive.
constexpr bool FloatSampleSurvives(uint32_t bits) {
  constexpr uint32_t kDropped = (1u << (23 - kLosslessFloatMantissaBits)) - 1;
  return (bits & kDropped) == 0 && bits != 0x80000000u;
}

}  // namespace vexmora::jxr
