// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/tone_curve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <tuple>

#include "imaging/pixels/select.h"

namespace vexmora {
namespace {

// BT.2390's EETF, in the PQ domain relative to the source peak, for a target
// whose peak is kBt2390PeakLevel of SDR white. The standard's knee ends flat
// at the peak, so the stretch just below it rounds to white and all above it
// clips; here the knee ends with the slope of a shoulder, straight in PQ, that
// carries the light above the peak on to white at kBt2390WhiteMultiple times
// the peak (about a third of an 8-bit code a stop). With the knee placed for
// that target the Hermite's secant stays a third of its start slope, so it
// stays monotonic for any end slope up to 1.
class Bt2390Eetf {
 public:
  Bt2390Eetf(float peak, float whiteNits)
      : whiteNits_(whiteNits),
        last_(kBt2390WhiteMultiple * peak),
        sourcePeak_(Pq(std::min(peak * whiteNits, kPqPeakNits))),
        top_(Pq(double{kBt2390WhiteMultiple} * peak * whiteNits) / sourcePeak_),
        white_(Pq(whiteNits) / sourcePeak_),
        target_(Pq(kBt2390PeakLevel * whiteNits) / sourcePeak_),
        gap_(white_ - target_),
        endSlope_(gap_ / (top_ - 1.0)),
        ks_(1.5 * target_ - 0.5) {}

  // At v > 0.
  float operator()(float v) const {
    const double e1 = Pq(double{std::min(v, last_)} * whiteNits_) / sourcePeak_;
    if (e1 >= top_) return 1.0f;
    double e2 = e1;
    if (e1 > 1.0) {
      const double u = 1.0 - (e1 - 1.0) / (top_ - 1.0);
      e2 = white_ - gap_ * u;
    } else if (e1 > ks_) {
      const double t = (e1 - ks_) / (1.0 - ks_), t2 = t * t, t3 = t2 * t;
      e2 = (2 * t3 - 3 * t2 + 1) * ks_ + (t3 - 2 * t2 + t) * (1.0 - ks_) + (-2 * t3 + 3 * t2) * target_ +
           (t3 - t2) * (1.0 - ks_) * endSlope_;
    }
    return std::min(PqToNits(static_cast<float>(e2 * sourcePeak_)) / whiteNits_, 1.0f);
  }

 private:
  static double Pq(double nits) { return static_cast<double>(NitsToPqExtended(static_cast<float>(nits))); }

  float whiteNits_;
  float last_;  // white from here on
  // The knee spans PQ's range at most: light beyond 10,000 nits, below the
  // peak or not, is left to the shoulder.
  double sourcePeak_;
  double top_, white_, target_, gap_, endSlope_, ks_;  // relative to sourcePeak_
};

float Hable(float x) {
  constexpr float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
  return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
}

float AcesFit(float v) {
  return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

RgbBlock Multiply(const float m[3][3], const RgbBlock& c) {
  RgbBlock out;
  for (size_t k = 0; k < kRgbBlock; ++k) {
    out.r[k] = m[0][0] * c.r[k] + m[0][1] * c.g[k] + m[0][2] * c.b[k];
    out.g[k] = m[1][0] * c.r[k] + m[1][1] * c.g[k] + m[1][2] * c.b[k];
    out.b[k] = m[2][0] * c.r[k] + m[2][1] * c.g[k] + m[2][2] * c.b[k];
  }
  return out;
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
  const float u = std::min(v, peak);  // the others end flat at the peak
  switch (op) {
    case ToneMapOperator::Bt2390:
      return Bt2390Eetf(peak, whiteNits)(v);
    case ToneMapOperator::Reinhard:
      return u * (1.0f + u / (peak * peak)) / (1.0f + u);
    case ToneMapOperator::Hable:
      return Hable(u) / Hable(peak);
    case ToneMapOperator::Aces:
      return std::max(AcesFit(u), 0.0f) / AcesFit(peak);
    case ToneMapOperator::Clip:
      break;
  }
  return std::min(u, 1.0f);
}

// The table ends at 2^40; a peak beyond it is as good as infinite. Past the
// first step at or above whiteFrom_ the table is never read (the curve is 1
// there), so it is left at 1 rather than computed.
ToneCurve::ToneCurve(ToneMapOperator op, float peak, float whiteNits)
    : op_(op),
      peak_(std::min(peak, 0x1p39f)),
      whiteFrom_(op == ToneMapOperator::Bt2390 ? std::min(kBt2390WhiteMultiple * peak_, kLast) : peak_) {
  std::optional<Bt2390Eetf> eetf;
  if (op == ToneMapOperator::Bt2390) eetf.emplace(peak_, whiteNits);
  table_.fill(1.0f);
  for (size_t i = 0; i < table_.size(); ++i) {
    const float v = std::bit_cast<float>(kFirstBits + static_cast<uint32_t>(i << kStepBits));
    // The EETF made once for the whole table, as ToneCurveAt makes it for one value.
    table_[i] = eetf ? (*eetf)(v) : ToneCurveAt(op, v, peak_, whiteNits);
    if (v >= whiteFrom_) break;
  }
  slopeAtZero_ = table_[0] / kFirst;
}

Rgb ToneCurve::Apply(Rgb c) const {
  RgbBlock block{};
  block.r[0] = c.r, block.g[0] = c.g, block.b[0] = c.b;
  Apply(block);
  return {block.r[0], block.g[0], block.b[0]};
}

void ToneCurve::Apply(RgbBlock& c) const {
  FloatBlock s;
  switch (op_) {
    case ToneMapOperator::Bt2390:
    case ToneMapOperator::Reinhard:
      for (size_t k = 0; k < kRgbBlock; ++k) s[k] = Luminance709(c.r[k], c.g[k], c.b[k]);
      Scaled(c, s);
      break;
    case ToneMapOperator::Hable:
      for (size_t k = 0; k < kRgbBlock; ++k) {
        const float rg = c.r[k] < c.g[k] ? c.g[k] : c.r[k];  // std::max, on values
        s[k] = rg < c.b[k] ? c.b[k] : rg;
      }
      Scaled(c, s);
      break;
    case ToneMapOperator::Aces:
      AcesApply(c);
      break;
    case ToneMapOperator::Clip:
      break;
  }
}

// Below the table the curve is a line through 0 (and 0 at or below 0, NaN
// included); from whiteFrom_ on it is 1; between, the table interpolated
// over the float's bits. Each value's step is clamped into the table, read in
// a pass of its own, and the answer chosen without a branch.
void ToneCurve::Curve(FloatBlock& v) const {
  constexpr int32_t kLastOffset =
      ((static_cast<int32_t>(std::tuple_size_v<decltype(table_)>) - 1) << kStepBits) - 1;
  std::array<int32_t, kRgbBlock> step;
  FloatBlock fraction;
  for (size_t k = 0; k < kRgbBlock; ++k) {
    // Below the table (negative and NaN included) as its first step, above it as its last.
    const int32_t offset = std::clamp(std::bit_cast<int32_t>(v[k]) - kFirstBits, 0, kLastOffset);
    step[k] = offset >> kStepBits;
    fraction[k] = static_cast<float>(offset & ((1 << kStepBits) - 1)) * (1.0f / (1 << kStepBits));
  }
  FloatBlock low, high;
  for (size_t k = 0; k < kRgbBlock; ++k) {
    low[k] = table_[static_cast<size_t>(step[k])];
    high[k] = table_[static_cast<size_t>(step[k]) + 1];
  }
  // The members copied, so that the stores to v need not be checked against them.
  const float slopeAtZero = slopeAtZero_, whiteFrom = whiteFrom_;
  for (size_t k = 0; k < kRgbBlock; ++k) {
    const float interpolated = low[k] + fraction[k] * (high[k] - low[k]);
    const float line = v[k] * slopeAtZero;
    const bool white = v[k] >= whiteFrom, inTable = v[k] > kFirst, lit = v[k] > 0.0f;
    v[k] = Select(inTable, Select(white, 1.0f, interpolated), Select(lit, line, 0.0f));
  }
}

void ToneCurve::Scaled(RgbBlock& c, FloatBlock s) const {
  FloatBlock curved = s;
  Curve(curved);
  for (size_t k = 0; k < kRgbBlock; ++k) {
    const bool lit = s[k] > 0.0f;
    const float scale = curved[k] / s[k];
    const float r = c.r[k] * scale, g = c.g[k] * scale, b = c.b[k] * scale;
    // std::min(channel, 0), on values
    const float darkR = 0.0f < c.r[k] ? 0.0f : c.r[k], darkG = 0.0f < c.g[k] ? 0.0f : c.g[k],
                darkB = 0.0f < c.b[k] ? 0.0f : c.b[k];
    c.r[k] = Select(lit, r, darkR);
    c.g[k] = Select(lit, g, darkG);
    c.b[k] = Select(lit, b, darkB);
  }
}

// The curve is 0 at or below 0, as this operator wants.
void ToneCurve::AcesApply(RgbBlock& c) const {
  RgbBlock v = Multiply(kAcesIn, c);
  Curve(v.r);
  Curve(v.g);
  Curve(v.b);
  c = Multiply(kAcesOut, v);
}

Rgb FitGamut(Rgb c, GamutMapping mapping) {
  RgbBlock block{};
  block.r[0] = c.r, block.g[0] = c.g, block.b[0] = c.b;
  FitGamut(block, mapping);
  return {block.r[0], block.g[0], block.b[0]};
}

// A colour already inside is kept as it is. t is how far toward its
// luminance the colour may stay: the least over the channels above 1 and
// those below 0, which is that of the largest and of the smallest channel, as
// each bound falls as its channel moves away (and so do their rounded values).
// Every step is computed and then chosen.
void FitGamut(RgbBlock& c, GamutMapping mapping) {
  // std::clamp(v, 0, 1), std::min and std::max, on values.
  const auto clamp01 = [](float v) {
    const float atLeast0 = Select(v < 0.0f, 0.0f, v);
    return Select(1.0f < atLeast0, 1.0f, atLeast0);
  };
  const auto smaller = [](float a, float b) { return Select(b < a, b, a); };
  const auto larger = [](float a, float b) { return Select(a < b, b, a); };
  const auto inside = [](float v) { return (v >= 0.0f) & (v <= 1.0f); };
  // Most blocks of most pictures are inside whole, and are left as they are.
  uint32_t outside = 0;
  for (size_t k = 0; k < kRgbBlock; ++k)
    outside |= static_cast<uint32_t>(!(inside(c.r[k]) & inside(c.g[k]) & inside(c.b[k])));
  if (!outside) return;
  if (mapping == GamutMapping::Desaturate) {
    for (size_t k = 0; k < kRgbBlock; ++k) {
      const float r = c.r[k], g = c.g[k], b = c.b[k];
      const float y = clamp01(Luminance709(r, g, b));
      const float highest = larger(larger(r, g), b), lowest = smaller(smaller(r, g), b);
      float t = 1.0f;
      t = Select(highest > 1.0f, smaller(t, (1.0f - y) / (highest - y)), t);
      t = Select(lowest < 0.0f, smaller(t, y / (y - lowest)), t);
      const bool keep = inside(r) & inside(g) & inside(b);
      const float fitR = y + t * (r - y), fitG = y + t * (g - y), fitB = y + t * (b - y);
      c.r[k] = Select(keep, r, fitR);
      c.g[k] = Select(keep, g, fitG);
      c.b[k] = Select(keep, b, fitB);
    }
  }
  for (size_t k = 0; k < kRgbBlock; ++k) {
    c.r[k] = clamp01(c.r[k]);
    c.g[k] = clamp01(c.g[k]);
    c.b[k] = clamp01(c.b[k]);
  }
}

}  // namespace vexmora
