// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters);
// the anchors are jxrlib JxrEncApp's 4:4:4 tables (DPK_QPS_8/16/16f/32f).

#include "imaging/codecs/jxr/jxr_quality.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace vexmora::jxr {
namespace {

// Turns an image quality into six quantiser indices by straight-line interpolation between fixed
// anchor rows, with one table for each sample family above bilevel. QuantizersForQuality clamps
// the quality, answers lossless and bilevel requests without a table, then takes the rows from
// AnchorsFor and blends the two around the quality. Rows must rise in quality from 0 to 1, because
// the search walks them in order and divides by the gap between neighbours.
struct Anchor {
  float quality;
  uint8_t qp[6];  // y, u, v, y highpass, u highpass, v highpass
};

// 8-bit rows above 0.8 sit closer together, as JxrEncApp stretches that range.
constexpr Anchor kByte[] = {
    {0.0f, {67, 79, 86, 72, 90, 98}},      {0.1f, {59, 74, 80, 64, 83, 89}},
    {0.2f, {53, 68, 75, 57, 76, 83}},      {0.3f, {49, 64, 71, 53, 70, 77}},
    {0.4f, {45, 60, 67, 48, 67, 74}},      {0.5f, {40, 56, 62, 42, 59, 66}},
    {0.6f, {33, 49, 55, 35, 51, 58}},      {0.7f, {27, 44, 49, 28, 45, 50}},
    {0.8f, {20, 36, 42, 20, 38, 44}},      {0.8f + 0.1f / 1.5f, {13, 27, 34, 13, 28, 34}},
    {0.8f + 0.2f / 1.5f, {7, 17, 21, 8, 17, 21}}, {1.0f, {2, 5, 6, 2, 5, 6}},
};
constexpr Anchor kShort[] = {
    {0.0f, {197, 203, 210, 202, 207, 213}}, {0.1f, {174, 188, 193, 180, 189, 196}},
    {0.2f, {152, 167, 173, 156, 169, 174}}, {0.3f, {135, 152, 157, 137, 153, 158}},
    {0.4f, {119, 137, 141, 119, 138, 142}}, {0.5f, {102, 120, 125, 100, 120, 124}},
    {0.6f, {82, 98, 104, 79, 98, 103}},     {0.7f, {60, 76, 81, 58, 76, 81}},
    {0.8f, {39, 52, 58, 36, 52, 58}},       {0.9f, {16, 27, 33, 14, 27, 33}},
    {1.0f, {5, 8, 9, 4, 7, 8}},
};
constexpr Anchor kHalf[] = {
    {0.0f, {148, 177, 171, 165, 187, 191}}, {0.1f, {133, 155, 153, 147, 172, 181}},
    {0.2f, {114, 133, 138, 130, 157, 167}}, {0.3f, {97, 118, 120, 109, 137, 144}},
    {0.4f, {76, 98, 103, 85, 115, 121}},    {0.5f, {63, 86, 91, 62, 96, 99}},
    {0.6f, {46, 68, 71, 43, 73, 75}},       {0.7f, {29, 48, 52, 27, 48, 51}},
    {0.8f, {16, 30, 35, 14, 29, 34}},       {0.9f, {8, 14, 17, 7, 13, 17}},
    {1.0f, {3, 5, 7, 3, 5, 6}},
};
constexpr Anchor kFloat[] = {
    {0.0f, {194, 206, 209, 204, 211, 217}}, {0.1f, {175, 187, 196, 186, 193, 205}},
    {0.2f, {157, 170, 177, 167, 180, 190}}, {0.3f, {133, 152, 156, 144, 163, 168}},
    {0.4f, {116, 138, 142, 117, 143, 148}}, {0.5f, {98, 120, 123, 96, 123, 126}},
    {0.6f, {80, 99, 102, 78, 99, 102}},     {0.7f, {65, 79, 84, 63, 79, 84}},
    {0.8f, {48, 61, 67, 45, 60, 66}},       {0.9f, {27, 41, 46, 24, 40, 45}},
    {1.0f, {3, 22, 24, 2, 21, 22}},
};

// Bilevel would fall to the byte rows here, but the caller answers it before asking.
std::span<const Anchor> AnchorsFor(SampleDepth depth) {
  switch (depth) {
    case SampleDepth::Short: return kShort;
    case SampleDepth::Half: return kHalf;
    case SampleDepth::Float: return kFloat;
    default: return kByte;
  }
}

}  // namespace

Quantizers QuantizersForQuality(float quality, SampleDepth depth) {
  // NaN is replaced before the clamp, which would let it through; it counts as 1 and so comes out
  // lossless.
  const float q = std::clamp(std::isnan(quality) ? 1.0f : quality, 0.0f, 1.0f);
  // Exactly 1 skips the tables, whose last rows are still above 1 in every column.
  if (q >= 1.0f) return Quantizers{};
  if (depth == SampleDepth::Bilevel) {
    // The added 0.5 makes the cast round to nearest: quality 0 gives 8 and 0.5 gives 6.
    const auto qp = static_cast<uint8_t>(8.0f - 5.0f * q + 0.5f);
    return Quantizers{qp, qp, qp, qp, qp, qp};
  }
  const auto anchors = AnchorsFor(depth);
  // The search stops at the last pair, so anchors[i + 1] exists; a quality equal to an anchor
  // starts at that row with f at 0.
  size_t i = 0;
  while (i + 2 < anchors.size() && q >= anchors[i + 1].quality) ++i;
  const Anchor& lo = anchors[i];
  const Anchor& hi = anchors[i + 1];
  const float f = (q - lo.quality) / (hi.quality - lo.quality);
  uint8_t qp[6];
  for (int c = 0; c < 6; ++c) {
    // Byte quality 0.25 lies midway between the rows 0.2 and 0.3, so y is 0.5 + 26.5 + 24.5 =
    // 51.5, stored as 51.
    const float value = 0.5f + lo.qp[c] * (1.0f - f) + hi.qp[c] * f;
    qp[c] = static_cast<uint8_t>(std::clamp(value, 1.0f, 255.0f));
  }
  return Quantizers{qp[0], qp[1], qp[2], qp[3], qp[4], qp[5]};
}

}  // namespace vexmora::jxr
