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

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "imaging/pixels/color_meaning.h"

namespace vexmora {

const char* ToneMapOperatorName(ToneMapOperator op);
std::optional<ToneMapOperator> ToneMapOperatorNamed(std::string_view name);
inline constexpr ToneMapOperator kToneMapOperators[] = {ToneMapOperator::Bt2390, ToneMapOperator::Reinhard,
                                                        ToneMapOperator::Hable, ToneMapOperator::Aces,
                                                        ToneMapOperator::Clip};

// bt2390 maps the source peak a little below white (8-bit sRGB 252.75), so
// the light above the peak rolls off into the top codes instead of clipping,
// and reaches white only at this multiple of the peak.
inline constexpr float kBt2390PeakLevel = 0.98f;
inline constexpr float kBt2390WhiteMultiple = 64.0f;

// The operator's curve at v (relative to SDR white) for a source whose peak
// is peak (> 1): 0 at 0, rising to 1 at the peak (bt2390: to kBt2390PeakLevel
// there, and on to 1 at kBt2390WhiteMultiple times it). whiteNits places SDR
// white on the PQ scale for bt2390. Clip is min(v, 1).
float ToneCurveAt(ToneMapOperator op, float v, float peak, float whiteNits);

// Colours a block at a time, an array a channel: the steps over them are
// loops of fixed length without branches, which the compiler does several
// pixels an instruction; only the table reads go one value at a time, in
// passes of their own.
inline constexpr size_t kRgbBlock = 64;
using FloatBlock = std::array<float, kRgbBlock>;
struct RgbBlock {
  FloatBlock r, g, b;
};

// One operator for one frame: the curve tabulated over the float's bits
// (32 steps an octave), applied to the signal its operator maps.
class ToneCurve {
 public:
  ToneCurve(ToneMapOperator op, float peak, float whiteNits);

  // Maps linear BT.709 light relative to SDR white; the result may leave [0, 1]
  // (negative channels stay negative, saturated colours may exceed 1).
  void Apply(RgbBlock& c) const;
  // One colour, as a block of one.
  Rgb Apply(Rgb c) const;

 private:
  static constexpr int32_t kFirstBits = 103 << 23;  // 2^-24
  static constexpr int kStepBits = 23 - 5;          // 32 steps an octave
  static constexpr float kFirst = 0x1p-24f;
  static constexpr float kLast = 0x1p40f;

  void Curve(FloatBlock& v) const;
  // Scales c so that its signal s becomes Curve(s); s is a copy, which c
  // cannot overlap.
  void Scaled(RgbBlock& c, FloatBlock s) const;
  void AcesApply(RgbBlock& c) const;

  ToneMapOperator op_;
  float peak_;
  float whiteFrom_;  // the curve is 1 from here on
  float slopeAtZero_ = 1.0f;
  std::array<float, 1 + 32 * 64> table_{};  // 2^-24 up to 2^40
};

// Brings colours into [0, 1]: Desaturate moves each toward its own
// luminance (clamped to [0, 1]) just as far as needed, keeping its hue; Clip
// clamps each channel.
void FitGamut(RgbBlock& c, GamutMapping mapping);
Rgb FitGamut(Rgb c, GamutMapping mapping);

}  // namespace vexmora
