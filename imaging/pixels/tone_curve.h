// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// ITU-R BT.2390-10 section 5.4.1 (the EETF: a Hermite knee in the PQ
// domain); Reinhard et al. 2002, eq. 4 (the extended operator); Hable 2010,
// "Filmic tonemapping operators" (as FFmpeg's tonemap filter applies it);
// Hill's fit of the ACES RRT and sRGB ODT, with its input and output matrices.

// The curves that bring light above SDR white down into it, on values
// relative to that white (1.0 = SDR white), and the gamut step after them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "imaging/pixels/colour_meaning.h"

namespace vexmora {

enum class ToneMapOperator : uint8_t { Bt2390, Reinhard, Hable, Aces, Clip };
enum class GamutMapping : uint8_t { Desaturate, Clip };

const char* ToneMapOperatorName(ToneMapOperator op);
std::optional<ToneMapOperator> ToneMapOperatorNamed(std::string_view name);
inline constexpr ToneMapOperator kToneMapOperators[] = {ToneMapOperator::Bt2390, ToneMapOperator::Reinhard,
                                                        ToneMapOperator::Hable, ToneMapOperator::Aces,
                                                        ToneMapOperator::Clip};

// The operator's curve at v (relative to SDR white) for a source whose peak
// is peak (> 1): 0 at 0, 1 at the peak, rising in between. whiteNits places
// SDR white on the PQ scale for bt2390. Clip is min(v, 1).
float ToneCurveAt(ToneMapOperator op, float v, float peak, float whiteNits);

// One operator for one frame: the curve tabulated over the float's bits
// (32 steps an octave), applied to the signal its operator maps.
class ToneCurve {
 public:
  ToneCurve(ToneMapOperator op, float peak, float whiteNits);

  // Maps linear BT.709 light relative to SDR white; the result may leave [0, 1]
  // (negative channels stay negative, saturated colours may exceed 1).
  Rgb Apply(Rgb c) const;

 private:
  float Curve(float v) const;

  ToneMapOperator op_;
  float peak_;
  float slopeAtZero_ = 1.0f;
  std::array<float, 1 + 32 * 64> table_{};  // 2^-24 up to 2^40
};

// Brings a colour into [0, 1]: Desaturate moves it toward its own luminance
// (clamped to [0, 1]) just as far as needed, keeping its hue; Clip clamps
// each channel.
Rgb FitGamut(Rgb c, GamutMapping mapping);

}  // namespace vexmora
