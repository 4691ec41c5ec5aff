// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/tone_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/factory.h"
#include "imaging/pixels/pixel_types.h"
#include "imaging/pixels/sample_math.h"
#include "tests/imaging/pixels/test_image.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Checks tone mapping at two levels: the curve and the gamut fit on single colours, then the whole
// mapper on images. Image tests build float or packed pixels, run them through MapAll and compare
// the output bytes with a plain conversion, computed levels or the report the mapper fills in. The
// last test decodes a corpus file and is skipped when that is absent. Levels given to the curve
// are relative to SDR white, so 1.0 is white.
ComPtr<TestImage> FloatImage(UINT width, UINT height, const std::vector<RgbaF>& pixels) {
  std::vector<BYTE> bytes(pixels.size() * sizeof(RgbaF));
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return MakeImage(width, height, GUID_WICPixelFormat128bppRGBAFloat, std::move(bytes));
}

// The whole mapped frame, rows tightly packed.
std::vector<BYTE> MapAll(IWICBitmapSource* source, const ColorMeaning& meaning,
                         const ToneMapSettings& settings, UINT bits, ToneMapReport* report = nullptr) {
  ComPtr<IWICBitmapSource> mapped;
  EXPECT_EQ(CreateToneMapper(source, meaning, settings, bits, mapped.put(), report), S_OK);
  if (!mapped) return {};
  UINT width = 0, height = 0;
  mapped->GetSize(&width, &height);
  const UINT stride = width * (bits > 8 ? 8 : 4);
  std::vector<BYTE> out(size_t{stride} * height);
  EXPECT_EQ(mapped->CopyPixels(nullptr, stride, static_cast<UINT>(out.size()), out.data()), S_OK);
  return out;
}

// Copies rather than casts, so the bytes need not be aligned for Rgba16; a partial pixel at the
// end would be dropped.
std::vector<Rgba16> As16(const std::vector<BYTE>& bytes) {
  std::vector<Rgba16> px(bytes.size() / sizeof(Rgba16));
  std::memcpy(px.data(), bytes.data(), px.size() * sizeof(Rgba16));
  return px;
}

TEST(ToneCurve, EveryOperatorRisesFromZeroToWhite) {
  for (ToneMapOperator op : kToneMapOperators) {
    const bool bt2390 = op == ToneMapOperator::Bt2390;
    for (float white : {kMinSdrWhiteNits, kDefaultSdrWhiteNits, kMaxSdrWhiteNits}) {
      for (float peak : {1.01f, 1.5f, 5.0f, 49.0f, 311.0f, 1e4f, 1e7f}) {
        const ToneCurve curve(op, peak, white);
        // A gray has equal channels, so green alone stands for the result. Clipping matters
        // because a curve may go above 1 past its peak.
        const auto at = [&](float v) { return FitGamut(curve.Apply({v, v, v}), GamutMapping::Clip).g; };
        // Up to twice the point where the curve reaches white, 64 steps an octave.
        const float end = 2 * peak * (bt2390 ? kBt2390WhiteMultiple : 1.0f);
        float previous = 0.0f;
        for (float v = 1e-4f; v <= end; v *= 1.011f) {
          const float out = at(v);
          ASSERT_TRUE(std::isfinite(out)) << ToneMapOperatorName(op);
          // The small allowance is for float rounding where the curve is flat.
          ASSERT_GE(out, previous - 1e-6f) << ToneMapOperatorName(op) << " peak " << peak << " at " << v;
          // bt2390 rises all the way to white.
          if (bt2390 && v > 1.0f && v < 0.9f * peak * kBt2390WhiteMultiple) {
            ASSERT_GT(out, previous) << "peak " << peak << " at " << v;
          }
          previous = out;
        }
        // (Beyond 10,000 nits, bt2390's shoulder takes the peak.)
        if (!bt2390 || peak * white <= kPqPeakNits) {
          // Bt2390 stays short of white at the peak, leaving codes for brighter light; the other
          // operators are already at white there.
          EXPECT_NEAR(at(peak), bt2390 ? kBt2390PeakLevel : 1.0f, 1e-3)
              << ToneMapOperatorName(op) << " " << peak;
        }
        // The sweep's end is well past white, so clipping makes the result exactly 1.
        EXPECT_EQ(at(end), 1.0f);
        EXPECT_EQ(curve.Apply({0, 0, 0}).g, 0.0f);
      }
    }
  }
  EXPECT_EQ(ToneMapOperatorNamed("hable"), ToneMapOperator::Hable);
  // An unknown name gives an empty result rather than a default operator.
  EXPECT_FALSE(ToneMapOperatorNamed("filmic"));
}

// Light above the peak rolls off into the top codes: an 8-bit target, with
// the largest dither threshold, shows white only beyond eight times the peak.
TEST(ToneCurve, Bt2390ReachesTheTopCodeOnlyFarAboveThePeak) {
  for (float peak : {1.01f, 478.0f / 203.0f, kPqPeakNits / kDefaultSdrWhiteNits}) {
    const ToneCurve curve(ToneMapOperator::Bt2390, peak, kDefaultSdrWhiteNits);
    const auto code = [&](float v) {
      // Adds the largest threshold, 63.5 / 64 or about 0.992, before the fraction would be cut
      // off. A sum below 255 therefore means an encoded level below about 254.008, which no
      // threshold can lift to the top code.
      return std::min(255.0, LinearToSrgb(curve.Apply({v, v, v}).g) * 255.0 + 63.5 / 64.0);
    };
    EXPECT_LT(code(peak), 254.0) << peak;
    EXPECT_LT(code(8 * peak), 255.0) << peak;
    EXPECT_EQ(code(kBt2390WhiteMultiple * peak), 255.0) << peak;
  }
}

TEST(ToneCurve, Bt2390LeavesTheShadowsAloneAndBendsOnlyAboveTheKnee) {
  // The peak is about 4.93 times white. The checks put 0.2 below the knee and 0.9 above it, where
  // it must be compressed but not crushed.
  const ToneCurve curve(ToneMapOperator::Bt2390, 1000.0f / 203.0f, 203.0f);
  EXPECT_NEAR(curve.Apply({0.2f, 0.2f, 0.2f}).g, 0.2f, 1e-3);
  EXPECT_LT(curve.Apply({0.9f, 0.9f, 0.9f}).g, 0.9f);
  EXPECT_GT(curve.Apply({0.9f, 0.9f, 0.9f}).g, 0.6f);
}

TEST(FitGamut, DesaturatesTowardLuminanceKeepingHue) {
  // Moving all channels toward one gray by the same factor brings the largest to 1 and leaves
  // ratios of differences alone: here 0.25 / 1.75, about 0.143.
  const Rgb bright = FitGamut({2.0f, 0.5f, 0.25f}, GamutMapping::Desaturate);
  EXPECT_FLOAT_EQ(bright.r, 1.0f);
  EXPECT_GT(bright.g, 0.5f);  // pulled toward the luminance
  // The hue: channel order and the ratio of differences stay.
  EXPECT_NEAR((bright.g - bright.b) / (bright.r - bright.b), (0.5f - 0.25f) / (2.0f - 0.25f), 1e-4);
  // The negative channel rises to zero while luminance stays at about 0.351, so the other channels
  // must give way.
  const Rgb negative = FitGamut({-0.1f, 0.5f, 0.2f}, GamutMapping::Desaturate);
  EXPECT_NEAR(negative.r, 0.0f, 1e-6f);
  EXPECT_NEAR(Luminance709(negative.r, negative.g, negative.b), Luminance709(-0.1f, 0.5f, 0.2f), 1e-5);
  // Clip limits each channel by itself: 0.5 is untouched, and hue and luminance may change.
  const Rgb clipped = FitGamut({2.0f, 0.5f, -0.25f}, GamutMapping::Clip);
  EXPECT_EQ(clipped.r, 1.0f);
  EXPECT_EQ(clipped.g, 0.5f);
  EXPECT_EQ(clipped.b, 0.0f);
}

// Colours in and around the gamut: inside, on its edges, beyond white and
// black in one channel or several, grey, and non-finite.
std::vector<Rgb> EdgeColours() {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float levels[] = {-kInf, -3.0f, -0.25f,     -1e-7f, -0.0f, 0.0f,  1e-7f, 0.18f,
                          0.5f,  1.0f,  1.0000001f, 1.5f,   4.0f,  1e30f, kInf,  kNan};
  std::vector<Rgb> colours;
  for (float r : levels)
    for (float g : levels)
      for (float b : levels) colours.push_back({r, g, b});
  return colours;
}

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Desaturate's definition, a channel at a time: each channel above 1 or below
// 0 bounds how far the colour may stay from its luminance.
Rgb DesaturateByChannel(Rgb c) {
  const auto inside = [](float v) { return v >= 0.0f && v <= 1.0f; };
  const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  if (inside(c.r) && inside(c.g) && inside(c.b)) return c;
  const float y = clamp01(Luminance709(c.r, c.g, c.b));
  float t = 1.0f;
  for (float v : {c.r, c.g, c.b}) {
    if (v > 1.0f) t = std::min(t, (1.0f - y) / (v - y));
    if (v < 0.0f) t = std::min(t, y / (y - v));
  }
  return {clamp01(y + t * (c.r - y)), clamp01(y + t * (c.g - y)), clamp01(y + t * (c.b - y))};
}

TEST(FitGamut, TheLargestAndSmallestChannelsBoundItAsEveryChannelDoes) {
  std::vector<Rgb> colours = EdgeColours();
  for (int i = 0; i < 20000; ++i) {  // and a spread of colours near and far from the gamut
    const auto at = [&](int k) { return static_cast<float>(std::sin(i * 0.37 + k * 1.7) * 3.0 + 0.4); };
    colours.push_back({at(0), at(1), at(2)});
  }
  for (const Rgb& c : colours) {
    const Rgb fitted = FitGamut(c, GamutMapping::Desaturate), reference = DesaturateByChannel(c);
    // NaN comes out as NaN or 0, which both encode as black.
    const auto same = [](float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); };
    ASSERT_TRUE(same(fitted.r, reference.r) && same(fitted.g, reference.g) && same(fitted.b, reference.b))
        << c.r << " " << c.g << " " << c.b;
  }
}

// A block maps each colour as that colour alone, whatever its lane.
TEST(ToneCurve, ABlockMapsEachColourAsItAlone) {
  const std::vector<Rgb> colours = EdgeColours();
  for (ToneMapOperator op : kToneMapOperators) {
    const ToneCurve curve(op, 12.0f, kDefaultSdrWhiteNits);
    for (GamutMapping gamut : {GamutMapping::Desaturate, GamutMapping::Clip}) {
      for (size_t first = 0; first < colours.size(); first += 61) {
        RgbBlock block{};
        const size_t count = std::min(kRgbBlock, colours.size() - first);
        for (size_t k = 0; k < count; ++k) {
          block.r[k] = colours[first + k].r, block.g[k] = colours[first + k].g,
          block.b[k] = colours[first + k].b;
        }
        curve.Apply(block);
        FitGamut(block, gamut);
        for (size_t k = 0; k < count; ++k) {
          const Rgb alone = FitGamut(curve.Apply(colours[first + k]), gamut);
          ASSERT_EQ(Bits(block.r[k]), Bits(alone.r)) << ToneMapOperatorName(op) << " colour " << first + k;
          ASSERT_EQ(Bits(block.g[k]), Bits(alone.g)) << ToneMapOperatorName(op) << " colour " << first + k;
          ASSERT_EQ(Bits(block.b[k]), Bits(alone.b)) << ToneMapOperatorName(op) << " colour " << first + k;
        }
      }
    }
  }
}

TEST(ToneMapper, ContentNotAboveWhiteIsAPlainEncode) {
  std::vector<RgbaF> pixels;
  for (int i = 0; i < 64 * 16; ++i) {
    // Dividing by 63 makes each row run from 0 to 1 inclusive, so white itself is tested and
    // nothing exceeds it.
    const float v = static_cast<float>(i % 64) / 63.0f;
    pixels.push_back({v, v * v, 1.0f - v, 1.0f});
  }
  ComPtr<TestImage> image = FloatImage(64, 16, pixels);
  ToneMapSettings settings;
  settings.sdrWhite = kScRgbNits;  // scRGB 1.0 is white
  for (UINT bits : {8u, 16u}) {
    ToneMapReport report;
    const std::vector<BYTE> mapped = MapAll(image.get(), kScRgbMeaning, settings, bits, &report);
    const std::vector<BYTE> plain =
        ConvertAll(image.get(), bits > 8 ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA);
    ASSERT_EQ(mapped.size(), plain.size());
    EXPECT_FALSE(report.toneMapped);
    EXPECT_EQ(report.shareAboveWhite, 0.0);
    // Steps one sample at a time, alpha included; 16-bit samples are put together low byte first.
    for (size_t i = 0; i < plain.size(); i += bits / 8) {
      const int a = bits > 8 ? mapped[i] | mapped[i + 1] << 8 : mapped[i];
      const int b = bits > 8 ? plain[i] | plain[i + 1] << 8 : plain[i];
      // One code of difference is allowed, as dithering can pick the neighbour of the code that
      // plain rounding gives.
      ASSERT_LE(std::abs(a - b), 1) << bits << "-bit sample " << i;
    }
  }
}

TEST(ToneMapper, DitherIsFixedAndAveragesToTheTrueLevel) {
  // A level between two 8-bit codes, flat over a 32 x 32 patch.
  const float linear = static_cast<float>(SrgbToLinear(100.4 / 255.0));
  ComPtr<TestImage> image = FloatImage(32, 32, std::vector<RgbaF>(32 * 32, {linear, linear, linear, 1.0f}));
  ToneMapSettings settings;
  settings.sdrWhite = kScRgbNits;
  const std::vector<BYTE> first = MapAll(image.get(), kScRgbMeaning, settings, 8);
  // A second run must match byte for byte, so the dither cannot depend on a random seed or on
  // earlier calls.
  EXPECT_EQ(first, MapAll(image.get(), kScRgbMeaning, settings, 8));
  double sum = 0;
  for (size_t i = 0; i < first.size(); i += 4) {
    ASSERT_TRUE(first[i] == 100 || first[i] == 101) << int(first[i]);
    sum += first[i];
  }
  // An average of 100.4 means about 410 of the 1024 pixels are 101 and the rest 100. The tolerance
  // allows about 51 pixels either way.
  EXPECT_NEAR(sum / (32 * 32), 100.4, 0.05);
}

TEST(ToneMapper, NonFiniteSamplesBecomeBlackOrBrightestAndAreCounted) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  ComPtr<TestImage> image = FloatImage(
      4, 1, {{kNan, kNan, kNan, 1}, {kInf, kInf, kInf, 1}, {0.5f, 0.5f, 0.5f, 1}, {8.0f, 8.0f, 8.0f, 1}});
  ToneMapReport report;
  const std::vector<Rgba16> out = As16(MapAll(image.get(), kScRgbMeaning, {}, 16, &report));
  ASSERT_EQ(out.size(), 4u);
  // Counts samples, not pixels: three NaN channels and three infinite ones.
  EXPECT_EQ(report.nonFinite, 6u);
  EXPECT_EQ(out[0].r, 0);
  EXPECT_EQ(out[1].r, 65535);
  EXPECT_GT(out[2].r, 0);
  // The infinite pixel must not stretch the range so far that 0.5 and 8.0 end up alike.
  EXPECT_LT(out[2].r, out[3].r);
}

// Rows of the source read, over all its CopyPixels calls.
int64_t RowsRead(const TestImage& image) {
  int64_t rows = 0;
  for (const WICRect& rect : image.requests()) rows += rect.Height;
  return rows;
}

// The peak pass keeps a frame that fits in half the budget, so mapping it
// decodes nothing more; a larger one is read again. Both map alike.
TEST(ToneMapper, AFrameThatFitsTheBudgetIsReadOnce) {
  constexpr UINT kWidth = 40, kHeight = 150;  // more than one band of rows
  std::vector<RgbaF> pixels;
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    const float v = static_cast<float>(i % 97) / 8.0f;
    pixels.push_back({v, v * 0.5f, 1.0f, 1.0f});
  }
  const uint64_t linearBytes = uint64_t{kWidth} * kHeight * sizeof(RgbaF);
  std::vector<BYTE> results[2];
  for (int fits = 0; fits < 2; ++fits) {
    ScopedLimits budget(WithMemoryBudget(fits ? 2 * linearBytes : 2 * linearBytes - 1));
    ComPtr<TestImage> image = FloatImage(kWidth, kHeight, pixels);
    ToneMapReport report;
    results[fits] = MapAll(image.get(), kScRgbMeaning, {}, 8, &report);
    EXPECT_TRUE(report.toneMapped);
    EXPECT_EQ(RowsRead(*image), int64_t{kHeight} * (fits ? 1 : 2)) << (fits ? "fits" : "does not fit");
  }
  EXPECT_EQ(results[0], results[1]);

  // A part of the kept frame reads as that part of the whole.
  ComPtr<TestImage> image = FloatImage(kWidth, kHeight, pixels);
  ComPtr<IWICBitmapSource> mapped;
  ASSERT_EQ(CreateToneMapper(image.get(), kScRgbMeaning, {}, 8, mapped.put(), nullptr), S_OK);
  const WICRect part{3, 70, 10, 5};
  std::vector<BYTE> partBytes(10 * 4 * 5);
  ASSERT_EQ(mapped->CopyPixels(&part, 10 * 4, static_cast<UINT>(partBytes.size()), partBytes.data()), S_OK);
  for (INT y = 0; y < part.Height; ++y) {
    const BYTE* whole = results[1].data() + (static_cast<size_t>(part.Y + y) * kWidth + part.X) * 4;
    EXPECT_TRUE(std::equal(whole, whole + 40, partBytes.begin() + y * 40)) << "row " << y;
  }
}

// Rows are mapped a block of pixels at a time, a kept frame's over its own
// linear light: parts of the frame that start and end inside blocks, of a
// frame kept or read again, read as those parts of the whole, at 8 bits
// (whose dither follows the column) and 16, and both ways map alike.
TEST(ToneMapper, PartsAcrossBlocksReadAsTheWhole) {
  constexpr UINT kWidth = 150, kHeight = 9;
  std::vector<RgbaF> pixels;
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    const float v = static_cast<float>(i % 89) / 6.0f;
    pixels.push_back({v, 1.0f / (1.0f + v), v * v * 0.1f, static_cast<float>(i % 5) / 4.0f});
  }
  const uint64_t linearBytes = uint64_t{kWidth} * kHeight * sizeof(RgbaF);
  const WICRect parts[] = {{61, 1, 70, 3}, {1, 0, 149, 9}, {127, 4, 3, 5}, {64, 2, 86, 1}};
  for (UINT bits : {8u, 16u}) {
    const UINT pixelBytes = bits / 2;
    std::vector<BYTE> wholes[2];
    for (int fits = 0; fits < 2; ++fits) {
      ScopedLimits budget(WithMemoryBudget(fits ? 2 * linearBytes : 2 * linearBytes - 1));
      ComPtr<TestImage> image = FloatImage(kWidth, kHeight, pixels);
      const std::vector<BYTE>& whole = wholes[fits] = MapAll(image.get(), kScRgbMeaning, {}, bits);
      ASSERT_EQ(whole.size(), size_t{kWidth} * kHeight * pixelBytes);
      ComPtr<IWICBitmapSource> mapped;
      ASSERT_EQ(CreateToneMapper(image.get(), kScRgbMeaning, {}, bits, mapped.put(), nullptr), S_OK);
      for (const WICRect& part : parts) {
        const UINT stride = static_cast<UINT>(part.Width) * pixelBytes;
        std::vector<BYTE> bytes(size_t{stride} * static_cast<size_t>(part.Height));
        ASSERT_EQ(mapped->CopyPixels(&part, stride, static_cast<UINT>(bytes.size()), bytes.data()), S_OK);
        for (INT y = 0; y < part.Height; ++y) {
          const BYTE* row =
              whole.data() +
              (static_cast<size_t>(part.Y + y) * kWidth + static_cast<size_t>(part.X)) * pixelBytes;
          EXPECT_TRUE(std::equal(row, row + stride, bytes.begin() + static_cast<std::ptrdiff_t>(y * stride)))
              << bits << "-bit, " << (fits ? "kept" : "read again") << ", part at " << part.X << "," << part.Y
              << ", row " << y;
        }
      }
    }
    EXPECT_EQ(wholes[0], wholes[1]) << bits << "-bit: the kept frame maps as the one read again";
  }
}

TEST(ToneMapper, ThePeakIsThe9999thPercentileNotTheMaximum) {
  // One pixel in 100,000 at 32,000; the rest spread up to 300 (scene values).
  std::vector<RgbaF> pixels(400 * 250);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const float v = 300.0f * static_cast<float>(i) / static_cast<float>(pixels.size());
    pixels[i] = {v, v * 0.5f, v * 0.25f, 1};
  }
  pixels[123] = {32000, 32000, 32000, 1};
  ComPtr<TestImage> image = FloatImage(400, 250, pixels);
  const ColorMeaning scene{Transfer::Linear, Primaries::Bt709, Referral::Scene};
  ToneMapReport report;
  MapAll(image.get(), scene, {}, 8, &report);
  EXPECT_TRUE(report.toneMapped);
  EXPECT_EQ(report.sdrWhite, 1.0f);
  EXPECT_NEAR(report.peak, 300.0f, 300.0f * 0.012f);
  EXPECT_NEAR(report.shareAboveWhite, 1.0 - 1.0 / 300.0, 1e-3);
  ToneMapSettings given;
  given.peak = 1000.0f;
  MapAll(image.get(), scene, given, 8, &report);
  EXPECT_EQ(report.peak, 1000.0f);
}

// Only colour above white counts: white itself, alpha and negative light do
// not, whichever channel is largest; rows of any width (the histogram takes
// pixels in blocks) count each pixel once, and the peak of a small frame is
// its largest value.
TEST(ToneMapper, TheShareAboveWhiteCountsColourAboveOneOnly) {
  const struct {
    RgbaF pixel;
    bool above;
  } kinds[] = {{{1, 1, 1, 1}, false},          {{0.2f, 0.3f, std::nextafter(1.0f, 2.0f), 1}, true},
               {{0.5f, 0.5f, 0.5f, 8}, false}, {{-3, -2, -1, 1}, false},
               {{4, -1, 0, 1}, true},          {{0.9f, 1, 0.1f, 1}, false}};
  const ColorMeaning scene{Transfer::Linear, Primaries::Bt709, Referral::Scene};
  for (UINT width : {1u, 63u, 64u, 65u, 130u}) {
    SCOPED_TRACE(width);
    constexpr UINT kHeight = 3;
    std::vector<RgbaF> pixels;
    size_t above = 0;
    float largest = 0;
    for (size_t i = 0; i < size_t{width} * kHeight; ++i) {
      const auto& kind = kinds[i * 7 % std::size(kinds)];
      pixels.push_back(kind.pixel);
      above += kind.above;
      largest = std::max({largest, kind.pixel.r, kind.pixel.g, kind.pixel.b});
    }
    ComPtr<TestImage> image = FloatImage(width, kHeight, pixels);
    ToneMapReport report;
    MapAll(image.get(), scene, {}, 8, &report);
    EXPECT_EQ(report.shareAboveWhite, static_cast<double>(above) / static_cast<double>(pixels.size()));
    EXPECT_EQ(report.peak, largest);
  }
}

TEST(ToneMapper, APqCaptureComesOutWithItsScenesBrightness) {
  // 10-bit PQ codes: 100-nit gray, a 1000-nit highlight, BT.2020 red at 100 nits.
  const auto code = [](float nits) { return static_cast<uint32_t>(std::lround(NitsToPq(nits) * 1023)); };
  // Shifts bind tighter than the bitwise or: two set alpha bits on top, then ten bits each of red,
  // green and blue.
  const auto word = [](uint32_t r, uint32_t g, uint32_t b) { return 3u << 30 | r << 20 | g << 10 | b; };
  // Red carries 0.2627 of BT.2020 luminance, so about 381 nits in that channel alone makes a
  // colour of 100 nits.
  const uint32_t words[] = {word(code(100), code(100), code(100)), word(code(1000), code(1000), code(1000)),
                            word(code(100 / 0.2627f), 0, 0)};
  std::vector<BYTE> bytes(sizeof words);
  std::memcpy(bytes.data(), words, sizeof words);
  ComPtr<TestImage> image = MakeImage(3, 1, GUID_WICPixelFormat32bppBGR101010, bytes);
  ToneMapReport report;
  const std::vector<Rgba16> out = As16(MapAll(image.get(), kPqMeaning, {}, 16, &report));
  ASSERT_EQ(out.size(), 3u);
  // The allowance covers the rounding of the highlight to a 10-bit code and of the measurement
  // itself.
  EXPECT_NEAR(report.peak, 1000.0f, 20.0f);
  // 100 nits at SDR white 203 is linear 0.49, sRGB 0.73 (the codes as sRGB would give 0.51).
  EXPECT_NEAR(out[0].g / 65535.0, 0.73, 0.02);
  // The peak, just below white.
  EXPECT_NEAR(out[1].g / 65535.0, LinearToSrgb(kBt2390PeakLevel), 1e-3);
  // Red beyond BT.709, pulled in toward its luminance (0.49 of white) with
  // the order of its channels kept.
  const auto linear = [](uint16_t v) { return static_cast<float>(SrgbToLinear(v / 65535.0)); };
  // Pulling toward luminance stops when the largest channel reaches white, so red lands on the top
  // code.
  EXPECT_EQ(out[2].r, 65535);
  EXPECT_LT(out[2].b, out[2].r);
  // In BT.709 this red has negative green and blue, green the more so, and that order has to
  // survive.
  EXPECT_GT(out[2].b, out[2].g);
  // Luminance weights apply to linear light, so the samples are decoded first.
  EXPECT_NEAR(Luminance709(linear(out[2].r), linear(out[2].g), linear(out[2].b)), 100.0f / 203.0f, 0.02f);
}

// The corpus' HDR ramp: among its gray pixels, brighter in is never darker out.
TEST(ToneMapper, MonotonicOnTheHdrRuler) {
  const auto path = CorpusDir() / "hdr" / "Jxr_HdrRuler.jxr";
  // The empty directory is tested separately, because the path built from it would be relative and
  // might happen to exist.
  if (CorpusDir().empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at ../shared/corpus";
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(factory->CreateDecoderFromFilename(path.wstring().c_str(), nullptr, GENERIC_READ,
                                               WICDecodeMetadataCacheOnDemand, decoder.put()),
            S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  const std::vector<BYTE> linearBytes = ConvertAll(frame.get(), GUID_WICPixelFormat128bppRGBAFloat);
  std::vector<RgbaF> linear(linearBytes.size() / sizeof(RgbaF));
  std::memcpy(linear.data(), linearBytes.data(), linearBytes.size());
  for (ToneMapOperator op : kToneMapOperators) {
    ToneMapSettings settings;
    settings.op = op;
    ToneMapReport report;
    const std::vector<Rgba16> out = As16(MapAll(frame.get(), kScRgbMeaning, settings, 16, &report));
    ASSERT_EQ(out.size(), linear.size());
    // Clip may or may not report tone mapping; every other operator must, as the ramp goes above
    // white.
    EXPECT_EQ(op == ToneMapOperator::Clip || report.toneMapped, true);
    std::vector<std::pair<float, uint16_t>> grays;
    for (size_t i = 0; i < linear.size(); ++i) {
      // Exact equality keeps out tinted pixels, whose other channels would affect the result, and
      // NaN, which equals nothing and would upset the sort.
      if (linear[i].r == linear[i].g && linear[i].g == linear[i].b) grays.emplace_back(linear[i].g, out[i].g);
    }
    // Makes sure enough grays were found for the comparison to mean something.
    ASSERT_GT(grays.size(), linear.size() / 4);
    // Pairs sort by input and then by output, so equal inputs cannot appear as a fall; only a
    // brighter input with a darker output can.
    std::sort(grays.begin(), grays.end());
    for (size_t i = 1; i < grays.size(); ++i)
      ASSERT_GE(grays[i].second, grays[i - 1].second) << ToneMapOperatorName(op) << " at " << grays[i].first;
  }
}

}  // namespace
}  // namespace vexmora::test
