// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/tone_curve.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vexmora {
namespace {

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

// The table ends at 2^40; a peak beyond it is as good as infinite.
ToneCurve::ToneCurve(ToneMapOperator op, float peak, float whiteNits)
    : op_(op), peak_(std::min(peak, 0x1p39f)) {
  for (size_t i = 0; i < table_.size(); ++i) {
    const float v = std::bit_cast<float>(kFirstBits + static_cast<uint32_t>(i << kStepBits));
    table_[i] = ToneCurveAt(op, v, peak_, whiteNits);
  }
  slopeAtZero_ = table_[0] / kFirst;
}

Rgb ToneCurve::AcesApply(Rgb c) const {
  const Rgb v = Multiply(kAcesIn, c);
  const auto curve = [&](float x) { return x > 0.0f ? Curve(x) : 0.0f; };
  return Multiply(kAcesOut, {curve(v.r), curve(v.g), curve(v.b)});
}

}  // namespace vexmora
