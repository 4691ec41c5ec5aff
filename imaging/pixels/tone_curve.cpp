// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/tone_curve.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vexmora {
namespace {

constexpr uint32_t kFirstBits = 103u << 23;  // 2^-24
constexpr int kStepBits = 23 - 5;            // 32 steps an octave
constexpr float kFirst = 0x1p-24f;

float Bt2390(float v, float peak, float whiteNits) {
  // Source light in nits from 0 to the peak, target from 0 to SDR white.
  const float sourcePeak = NitsToPq(std::min(peak * whiteNits, kPqPeakNits));
  const float e1 = std::min(NitsToPq(v * whiteNits) / sourcePeak, 1.0f);
  const float maxLum = NitsToPq(whiteNits) / sourcePeak;
  const float ks = std::max(1.5f * maxLum - 0.5f, 0.0f);
  float e2 = e1;
  if (e1 > ks) {
    const float t = (e1 - ks) / (1.0f - ks), t2 = t * t, t3 = t2 * t;
    e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1.0f - ks) + (-2 * t3 + 3 * t2) * maxLum;
  }
  return std::min(PqToNits(e2 * sourcePeak) / whiteNits, 1.0f);
}

float Hable(float x) {
  constexpr float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
  return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
}

float AcesFit(float v) {
  return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

Rgb Multiply(const float m[3][3], Rgb c) {
  return {m[0][0] * c.r + m[0][1] * c.g + m[0][2] * c.b, m[1][0] * c.r + m[1][1] * c.g + m[1][2] * c.b,
          m[2][0] * c.r + m[2][1] * c.g + m[2][2] * c.b};
}

// Hill's sRGB -> (RRT_SAT) -> ACES AP1 and (ODT_SAT) -> sRGB; rows sum to 1.
constexpr float kAcesIn[3][3] = {
    {0.59719f, 0.35458f, 0.04823f}, {0.07600f, 0.90834f, 0.01566f}, {0.02840f, 0.13383f, 0.83777f}};
constexpr float kAcesOut[3][3] = {
    {1.60475f, -0.53108f, -0.07367f}, {-0.10208f, 1.10813f, -0.00605f}, {-0.00327f, -0.07276f, 1.07602f}};

// Scales c so that its signal s becomes mapped.
Rgb Scaled(Rgb c, float s, float mapped) {
  if (!(s > 0.0f)) return {std::min(c.r, 0.0f), std::min(c.g, 0.0f), std::min(c.b, 0.0f)};
  const float k = mapped / s;
  return {c.r * k, c.g * k, c.b * k};
}

}  // namespace

const char* ToneMapOperatorName(ToneMapOperator op) {
  switch (op) {
    case ToneMapOperator::Bt2390:
      return "bt2390";
    case ToneMapOperator::Reinhard:
      return "reinhard";
    case ToneMapOperator::Hable:
      return "hable";
    case ToneMapOperator::Aces:
      return "aces";
    case ToneMapOperator::Clip:
      return "clip";
  }
  return "clip";
}

std::optional<ToneMapOperator> ToneMapOperatorNamed(std::string_view name) {
  for (ToneMapOperator op : kToneMapOperators)
    if (name == ToneMapOperatorName(op)) return op;
  return std::nullopt;
}

float ToneCurveAt(ToneMapOperator op, float v, float peak, float whiteNits) {
  if (!(v > 0.0f)) return 0.0f;
  v = std::min(v, peak);
  switch (op) {
    case ToneMapOperator::Bt2390:
      return Bt2390(v, peak, whiteNits);
    case ToneMapOperator::Reinhard:
      return v * (1.0f + v / (peak * peak)) / (1.0f + v);
    case ToneMapOperator::Hable:
      return Hable(v) / Hable(peak);
    case ToneMapOperator::Aces:
      return std::max(AcesFit(v), 0.0f) / AcesFit(peak);
    case ToneMapOperator::Clip:
      break;
  }
  return std::min(v, 1.0f);
}

ToneCurve::ToneCurve(ToneMapOperator op, float peak, float whiteNits) : op_(op), peak_(peak) {
  for (size_t i = 0; i < table_.size(); ++i) {
    const float v = std::bit_cast<float>(kFirstBits + static_cast<uint32_t>(i << kStepBits));
    table_[i] = ToneCurveAt(op, v, peak, whiteNits);
  }
  slopeAtZero_ = table_[0] / kFirst;
}

float ToneCurve::Curve(float v) const {
  if (!(v > kFirst)) return v > 0.0f ? v * slopeAtZero_ : 0.0f;
  if (v >= peak_) return 1.0f;
  const uint32_t offset = std::bit_cast<uint32_t>(v) - kFirstBits;
  const uint32_t step = offset >> kStepBits;
  if (step + 1 >= table_.size()) return 1.0f;
  const float fraction = static_cast<float>(offset & ((1u << kStepBits) - 1)) * (1.0f / (1u << kStepBits));
  return table_[step] + fraction * (table_[step + 1] - table_[step]);
}

Rgb ToneCurve::Apply(Rgb c) const {
  switch (op_) {
    case ToneMapOperator::Bt2390:
    case ToneMapOperator::Reinhard: {
      const float y = Luminance709(c.r, c.g, c.b);
      return Scaled(c, y, Curve(y));
    }
    case ToneMapOperator::Hable: {
      const float m = std::max({c.r, c.g, c.b});
      return Scaled(c, m, Curve(m));
    }
    case ToneMapOperator::Aces: {
      const Rgb v = Multiply(kAcesIn, c);
      const auto curve = [&](float x) { return x > 0.0f ? Curve(x) : 0.0f; };
      return Multiply(kAcesOut, {curve(v.r), curve(v.g), curve(v.b)});
    }
    case ToneMapOperator::Clip:
      break;
  }
  return c;
}

Rgb FitGamut(Rgb c, GamutMapping mapping) {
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
