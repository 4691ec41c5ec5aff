// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/color_meaning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/icc_profiles.h"

namespace vexmora::test {
namespace {

// Pins down how a picture's numbers are to be read as light: which meaning a pixel format, an EXIF
// number and the embedded profiles give together, and the curves and matrices that go with it.
// Built ICC profiles go straight to the text check or into a table of format cases. The numeric
// tests compare the PQ curve and the BT.2020 and BT.709 conversions with fixed points, then with
// their own inverses. Put32 stores a value most significant byte first, the order ICC uses, to
// spoil one field of a profile.
void Put32(IccProfile& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(ColorMeaning, IccDescriptionNamesPq) {
  // The mark has to stand as a word of its own: PQ alone counts, PQRS does not, and BT.2100
  // without PQ is not enough, since HLG shares that standard.
  const struct {
    const char* text;
    bool pq;
  } cases[] = {
      {"Rec2020 ST.2084", true},    {"BT.2100 PQ", true},    {"PQ", true},
      {"sRGB IEC61966-2.1", false}, {"PQRS display", false}, {"HLG BT.2100", false},
  };
  for (const auto& c : cases) {
    for (bool mluc : {false, true}) {
      EXPECT_EQ(IccNamesPq(ProfileDescribedAs(c.text, mluc)), c.pq) << c.text << (mluc ? " mluc" : " desc");
    }
  }
  IccProfile truncated = ProfileDescribedAs("Rec2020 ST.2084", false);
  // After the 128-byte header and the 4-byte tag count, the first tag entry holds its signature at
  // 132, its offset at 136 and its size at 140.
  Put32(truncated, 140, 0xFFFFFF);  // the tag reaches past the end
  EXPECT_FALSE(IccNamesPq(truncated));
  EXPECT_FALSE(IccNamesPq(IccProfile(40, 0)));
}

TEST(ColorMeaning, OfFormatAndMarks) {
  const IccProfile pq = ProfileDescribedAs("Rec2020 ST.2084", false);
  const IccProfile srgb = ProfileDescribedAs("sRGB IEC61966-2.1", false);
  // Float, half, fixed point and RGBE rows give scRGB even beside an sRGB profile. The deeper
  // integer RGB rows turn to PQ by the number 2084 or by one PQ profile anywhere in the list.
  const struct {
    GUID format;
    UINT exif;
    std::vector<IccProfile> profiles;
    ColorMeaning expected;
  } cases[] = {
      {GUID_WICPixelFormat64bppRGBAHalf, 0, {}, kScRgbMeaning},
      {GUID_WICPixelFormat128bppRGBFloat, 0, {srgb}, kScRgbMeaning},
      {GUID_WICPixelFormat48bppRGBFixedPoint, 0, {}, kScRgbMeaning},
      {GUID_WICPixelFormat32bppRGBE, 0, {}, kScRgbMeaning},
      {GUID_WICPixelFormat32bppBGR101010, 2084, {}, kPqMeaning},
      {GUID_WICPixelFormat32bppBGR101010, 0, {pq}, kPqMeaning},
      {GUID_WICPixelFormat32bppBGR101010, 1, {srgb}, kSrgbMeaning},
      {GUID_WICPixelFormat48bppRGB, 0, {srgb, pq}, kPqMeaning},
      {GUID_WICPixelFormat64bppRGBA, 2084, {}, kPqMeaning},
      {GUID_WICPixelFormat24bppBGR, 2084, {pq}, kSrgbMeaning},  // 8 bits cannot hold PQ
      {GUID_WICPixelFormat64bppCMYK, 2084, {}, kSrgbMeaning},
      {GUID_WICPixelFormat8bppIndexed, 0, {}, kSrgbMeaning},
  };
  for (const auto& c : cases) {
    const PixelFormatInfo* info = FindPixelFormat(c.format);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ColorMeaningOf(*info, c.exif, c.profiles), c.expected) << info->name << " exif " << c.exif;
  }
}

TEST(ColorMeaning, PqCurveHitsItsPublishedPoints) {
  // BT.2100 / BT.2408 reference levels.
  const struct {
    float nits, code;
  } points[] = {{0.0f, 0.0f}, {100.0f, 0.5081f}, {203.0f, 0.5806f}, {1000.0f, 0.7518f}, {10000.0f, 1.0f}};
  for (const auto& p : points) {
    EXPECT_NEAR(NitsToPq(p.nits), p.code, 1e-4) << p.nits;
    // The constant 1e-3 leaves room at 0 nits, where the relative part vanishes.
    EXPECT_NEAR(PqToNits(p.code), p.nits, p.nits * 2e-3 + 1e-3) << p.code;
  }
  // Below zero, so that code 0 at 0 nits passes the strict comparison.
  float previous = -1.0f;
  for (int code = 0; code <= 1023; ++code) {
    const float nits = PqToNits(code / 1023.0f);
    ASSERT_GT(nits, previous);
    EXPECT_NEAR(NitsToPq(nits), code / 1023.0f, 2e-5);
    previous = nits;
  }
  EXPECT_EQ(NitsToPq(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(NitsToPq(1e9f), 1.0f);
  // Continued past the code range: the same up to 10,000 nits, rising beyond, bounded.
  EXPECT_EQ(NitsToPqExtended(1000.0f), NitsToPq(1000.0f));
  float extended = 1.0f;
  for (float nits = 2e4f; nits < 1e30f; nits *= 10.0f) {
    ASSERT_GT(NitsToPqExtended(nits), extended) << nits;
    extended = NitsToPqExtended(nits);
  }
  EXPECT_LT(NitsToPqExtended(std::numeric_limits<float>::infinity()), 2.0f);
}

TEST(ColorMeaning, PrimariesKeepWhiteAndRoundTrip) {
  const Rgb white = Bt2020ToBt709({1, 1, 1});
  EXPECT_NEAR(white.r, 1.0f, 1e-4);
  EXPECT_NEAR(white.g, 1.0f, 1e-4);
  EXPECT_NEAR(white.b, 1.0f, 1e-4);
  // Red passes through about 1.6605 * 0.1 - 0.5876 * 0.7 - 0.0728 * 0.2 = -0.26, so clamping on
  // the way would spoil the return.
  const Rgb green = Bt709ToBt2020(Bt2020ToBt709({0.1f, 0.7f, 0.2f}));
  EXPECT_NEAR(green.r, 0.1f, 1e-4);
  EXPECT_NEAR(green.g, 0.7f, 1e-4);
  EXPECT_NEAR(green.b, 0.2f, 1e-4);
  EXPECT_LT(Bt2020ToBt709({0, 1, 0}).r, 0.0f);  // BT.2020 green lies outside BT.709
}

TEST(ColorMeaning, NonFiniteSamplesAreReplacedAndCounted) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float samples[] = {1.5f, std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, -0.25f};
  EXPECT_EQ(ReplaceNonFinite(samples, 5, 65504.0f), 3u);
  EXPECT_EQ(samples[0], 1.5f);
  EXPECT_EQ(samples[1], 0.0f);
  EXPECT_EQ(samples[2], 65504.0f);
  EXPECT_EQ(samples[3], -65504.0f);
  EXPECT_EQ(samples[4], -0.25f);
  EXPECT_EQ(LargestFinite(*FindPixelFormat(GUID_WICPixelFormat64bppRGBAHalf)), 65504.0f);
}

}  // namespace
}  // namespace vexmora::test
