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

// One operator for one frame: the curve tabulated over the float's bits
// (32 steps an octave), applied to the signal its operator maps.
class ToneCurve {
 public:
  ToneCurve(ToneMapOperator op, float peak, float whiteNits);

  // Maps linear BT.709 light relative to SDR white; the result may leave [0, 1]
  // (negative channels stay negative, saturated colours may exceed 1).
  // Inline, as rows call it per pixel.
  Rgb Apply(Rgb c) const {
    switch (op_) {
      case ToneMapOperator::Bt2390:
      case ToneMapOperator::Reinhard:
        return Scaled(c, Luminance709(c.r, c.g, c.b));
      case ToneMapOperator::Hable:
        return Scaled(c, std::max({c.r, c.g, c.b}));
      case ToneMapOperator::Aces:
        return AcesApply(c);
      case ToneMapOperator::Clip:
        break;
    }
    return c;
  }

 private:
  static constexpr uint32_t kFirstBits = 103u << 23;  // 2^-24
  static constexpr int kStepBits = 23 - 5;            // 32 steps an octave
  static constexpr float kFirst = 0x1p-24f;
  static constexpr float kLast = 0x1p40f;

  float Curve(float v) const {
    if (!(v > kFirst)) return v > 0.0f ? v * slopeAtZero_ : 0.0f;
    if (v >= whiteFrom_) return 1.0f;
    const uint32_t offset = std::bit_cast<uint32_t>(v) - kFirstBits;
    const uint32_t step = offset >> kStepBits;
    const float fraction = static_cast<float>(offset & ((1u << kStepBits) - 1)) * (1.0f / (1u << kStepBits));
    return table_[step] + fraction * (table_[step + 1] - table_[step]);
  }
  // Scales c so that its signal s becomes Curve(s).
  Rgb Scaled(Rgb c, float s) const {
    if (!(s > 0.0f)) return {std::min(c.r, 0.0f), std::min(c.g, 0.0f), std::min(c.b, 0.0f)};
    const float k = Curve(s) / s;
    return {c.r * k, c.g * k, c.b * k};
  }
  Rgb AcesApply(Rgb c) const;

  ToneMapOperator op_;
  float peak_;
  float whiteFrom_;  // the curve is 1 from here on
  float slopeAtZero_ = 1.0f;
  std::array<float, 1 + 32 * 64> table_{};  // 2^-24 up to 2^40
};

// Brings a colour into [0, 1]: Desaturate moves it toward its own luminance
// (clamped to [0, 1]) just as far as needed, keeping its hue; Clip clamps
// each channel.
inline Rgb FitGamut(Rgb c, GamutMapping mapping) {
  const auto inside = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (inside(c.r) && inside(c.g) && inside(c.b)) return c;
  const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  if (mapping == GamutMapping::Desaturate) {
    const float y = clamp01(Luminance709(c.r, c.g, c.b));
    float t = 1.0f;
    for (float v : {c.r, c.g, c.b}) {
      if (v > 1.0f) t = std::min(t, (1.0f - y) / (v - y));
      if (v < 0.0f) t = std::min(t, y / (y - v));
    }
    c = {y + t * (c.r - y), y + t * (c.g - y), y + t * (c.b - y)};
  }
  return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

}  // namespace vexmora
