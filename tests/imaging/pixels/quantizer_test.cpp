// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/imaging/pixels/test_image.h"

namespace vexmora::test {
namespace {

// A 32bppBGRA image of the colours in turn, over and over.
ComPtr<TestImage> ImageOf(const std::vector<WICColor>& colors, UINT width, UINT height) {
  // A WICColor holds alpha in its top byte and blue in its lowest, so taking bytes from the low
  // end gives B, G, R, A. 0x80FFFF00 becomes 00 FF FF 80.
  std::vector<BYTE> bytes;
  for (UINT i = 0; i < width * height; ++i) {
    // A colour appears only if the image has enough pixels to reach it: 33 by 21 is 693 pixels,
    // which covers 256 colours and gives each of seven 99 pixels. An empty list would make this a
    // division by zero.
    const WICColor c = colors[i % colors.size()];
    bytes.insert(bytes.end(), {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16),
                               static_cast<BYTE>(c >> 24)});
  }
  return MakeImage(width, height, GUID_WICPixelFormat32bppBGRA, bytes);
}

// Uses EXPECT because ASSERT cannot return from a function with a value. After a failure the test
// goes on with whatever the vector holds.
std::vector<WICColor> Quantize(IWICBitmapSource* source, UINT maxColors, bool addTransparent) {
  std::vector<WICColor> colors;
  EXPECT_EQ(QuantizeSource(source, maxColors, addTransparent, &colors), S_OK);
  return colors;
}

// Drops order and duplicates, so a test that cares about repeated entries has to check the size as
// well.
std::set<WICColor> SetOf(const std::vector<WICColor>& colors) { return {colors.begin(), colors.end()}; }

// Five opaque colours, one half transparent and one fully transparent that still carries magenta.
// The last differs from 0x00000000, which lets the exact cases tell a kept colour from an added
// transparent entry.
const std::vector<WICColor> kSeven{0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                   0xFF0000FF, 0x80FFFF00, 0x00FF00FF};

// The multiplier is odd, so multiplying by it modulo 2^24 never maps two indices below 2^24 to the
// same value, and unsigned wraparound does no harm. Index 0 gives 0xFF000000 and index 1 gives
// 0xFF257003.
std::vector<WICColor> Distinct(UINT count) {
  std::vector<WICColor> colors;
  for (UINT i = 0; i < count; ++i) colors.push_back(0xFF000000u | (i * 0x010307u * 37u & 0xFFFFFFu));
  return colors;
}

struct ExactCase {
  const char* what;
  std::vector<WICColor> colors;
  UINT maxColors;
  bool addTransparent;
  std::vector<WICColor> expected;  // as a set
};

class QuantizerExact : public testing::TestWithParam<ExactCase> {};

// Both checks are needed: equal sets alone would accept a palette with a repeated entry, while
// equal sizes alone would accept wrong colours.
TEST_P(QuantizerExact, FewColorsGetExactlyThoseColors) {
  const ExactCase& c = GetParam();
  auto image = ImageOf(c.colors, 33, 21);
  const std::vector<WICColor> palette = Quantize(image.get(), c.maxColors, c.addTransparent);
  EXPECT_EQ(palette.size(), c.expected.size()) << "no colour twice";
  EXPECT_EQ(SetOf(palette), SetOf(c.expected));
}

// Takes the list by value, so the shared kSeven is left as it was.
std::vector<WICColor> With(std::vector<WICColor> colors, WICColor extra) {
  colors.push_back(extra);
  return colors;
}

// Several limits are exactly as large as the expected palette, leaving no spare entry. Asking for
// transparency adds 0x00000000 beside the transparent magenta, making eight, but adds nothing when
// the image already has it. The names become test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, QuantizerExact,
    testing::Values(ExactCase{"seven_in_seven", kSeven, 7, false, kSeven},
                    ExactCase{"seven_in_256", kSeven, 256, false, kSeven},
                    ExactCase{"seven_and_transparent_in_eight", kSeven, 8, true, With(kSeven, 0x00000000)},
                    ExactCase{"transparent_already_there", With(kSeven, 0x00000000), 8, true,
                              With(kSeven, 0x00000000)},
                    ExactCase{"one_color", {0xFF336699}, 1, false, {0xFF336699}},
                    ExactCase{"all_256", Distinct(256), 256, false, Distinct(256)},
                    ExactCase{"16_in_16", Distinct(16), 16, false, Distinct(16)}),
    [](const testing::TestParamInfo<ExactCase>& p) { return std::string(p.param.what); });

// 65536 colours: red across, green down, blue from both.
ComPtr<TestImage> Gradient() {
  // Red and green alone identify the pixel, so no colour repeats. At x 255, y 0 the colour is red
  // 255, green 0, blue 127.
  std::vector<BYTE> bytes;
  for (UINT y = 0; y < 256; ++y) {
    for (UINT x = 0; x < 256; ++x) {
      bytes.insert(bytes.end(),
                   {static_cast<BYTE>((x + y) / 2), static_cast<BYTE>(y), static_cast<BYTE>(x), 255});
    }
  }
  return MakeImage(256, 256, GUID_WICPixelFormat32bppBGRA, bytes);
}

// Mean absolute error per channel of the image drawn with the palette.
double MeanError(IWICBitmapSource* image, const std::vector<WICColor>& palette) {
  // The image is mapped to palette indices and then drawn back to BGRA, so the error covers both
  // the choice of colours and the mapping of pixels to them. The size is fixed at 256 by 256, and
  // the average counts alpha bytes along with the colour bytes.
  const std::vector<BYTE> original = ConvertAll(image, GUID_WICPixelFormat32bppBGRA);
  auto indexed =
      MakeImage(256, 256, GUID_WICPixelFormat8bppIndexed,
                ConvertAll(image, GUID_WICPixelFormat8bppIndexed, MakePalette(palette).get()), palette);
  const std::vector<BYTE> drawn = ConvertAll(indexed.get(), GUID_WICPixelFormat32bppBGRA);
  double error = 0;
  for (size_t i = 0; i < original.size(); ++i) error += std::abs(original[i] - drawn[i]);
  return error / static_cast<double>(original.size());
}

TEST(Quantizer, ManyColorsStayClose) {
  auto image = Gradient();
  struct Case {
    UINT colors;
    double meanError;  // a uniform grid of that many cells would do about this well
  };
  // The lower bound uses integer division: at least 230 of 256, 57 of 64 and 14 of 16 entries must
  // be filled.
  for (const Case& c : {Case{256, 3.0}, Case{64, 6.0}, Case{16, 12.0}}) {
    const std::vector<WICColor> palette = Quantize(image.get(), c.colors, false);
    EXPECT_LE(palette.size(), c.colors);
    EXPECT_GE(palette.size(), c.colors * 9 / 10) << "most of the colours are used";
    EXPECT_LE(MeanError(image.get(), palette), c.meanError) << c.colors << " colours";
  }
}

// Compares vectors rather than sets, so the order of the entries must repeat too, not just the
// colours.
TEST(Quantizer, IsDeterministic) {
  auto image = Gradient();
  EXPECT_EQ(Quantize(image.get(), 100, true), Quantize(image.get(), 100, true));
}

TEST(Quantizer, AddsOneTransparentEntryAmongManyColors) {
  auto image = Gradient();
  const std::vector<WICColor> palette = Quantize(image.get(), 32, true);
  EXPECT_LE(palette.size(), 32u);
  EXPECT_EQ(std::count(palette.begin(), palette.end(), 0x00000000u), 1);
  // Together with the count above, this means the added entry is the one entry that is not fully
  // opaque.
  EXPECT_EQ(std::count_if(palette.begin(), palette.end(), [](WICColor c) { return c >> 24 != 0xFF; }), 1)
      << "the image is opaque";
}

// Fully transparent pixels among many colours keep an entry of their own
// even when none is asked for: none of them becomes a colour, and no
// colour becomes transparent.
TEST(Quantizer, TransparentPixelsAmongManyColorsKeepTheirEntry) {
  std::vector<BYTE> bytes = ConvertAll(Gradient().get(), GUID_WICPixelFormat32bppBGRA);
  // Clears alpha on each seventh pixel but leaves its colour bytes, so the transparent pixels
  // still differ from one another and have to share a single entry.
  for (size_t i = 0; i < bytes.size(); i += 4 * 7) bytes[i + 3] = 0;
  auto image = MakeImage(256, 256, GUID_WICPixelFormat32bppBGRA, bytes);
  // Two is the tightest limit here: one entry goes to transparency and the other must stand for
  // all the opaque colours.
  for (const UINT count : {256u, 16u, 2u}) {
    const std::vector<WICColor> palette = Quantize(image.get(), count, false);
    EXPECT_LE(palette.size(), count);
    EXPECT_EQ(std::count_if(palette.begin(), palette.end(), [](WICColor c) { return c >> 24 == 0; }), 1)
        << count;
    EXPECT_EQ(std::count_if(palette.begin(), palette.end(),
                            [](WICColor c) { return c >> 24 != 0 && c >> 24 != 0xFF; }),
              0)
        << count << ": a colour with some transparency, made of both";
    const std::vector<BYTE> drawn = ConvertAll(
        MakeImage(256, 256, GUID_WICPixelFormat8bppIndexed,
                  ConvertAll(image.get(), GUID_WICPixelFormat8bppIndexed, MakePalette(palette).get()),
                  palette)
            .get(),
        GUID_WICPixelFormat32bppBGRA);
    // Starts at 3 and steps by 4 to visit alpha bytes alone. Transparent pixels must map to the
    // transparent entry and opaque ones to an opaque entry.
    for (size_t i = 3; i < bytes.size(); i += 4)
      ASSERT_EQ(drawn[i], bytes[i]) << count << " colours, pixel " << i / 4;
  }
}

TEST(Quantizer, MergesColorsWhenThereAreTooMany) {
  auto image = ImageOf(kSeven, 33, 21);
  const std::vector<WICColor> palette = Quantize(image.get(), 4, false);
  EXPECT_EQ(palette.size(), 4u);
  // Seven colours plus an added transparent entry would need eight places, so a limit of seven
  // forces a merge even though the colours alone would fit.
  const std::vector<WICColor> withTransparent = Quantize(image.get(), 7, true);
  EXPECT_EQ(withTransparent.size(), 7u);
  EXPECT_EQ(std::count(withTransparent.begin(), withTransparent.end(), 0x00000000u), 1);
}

TEST(Quantizer, ReadsAnyPixelFormat) {
  // 0x1B is 00 01 10 11 in binary, so the four pixels hold the levels 0 to 3, which spread to 00,
  // 55, AA and FF.
  auto gray = MakeImage(4, 1, GUID_WICPixelFormat2bppGray, {0x1B});
  EXPECT_EQ(SetOf(Quantize(gray.get(), 4, false)),
            (std::set<WICColor>{0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}));
}

TEST(Quantizer, RefusesBadArguments) {
  auto image = ImageOf(kSeven, 4, 4);
  std::vector<WICColor> colors;
  EXPECT_EQ(QuantizeSource(image.get(), 0, false, &colors), E_INVALIDARG);
  EXPECT_EQ(QuantizeSource(image.get(), 257, false, &colors), E_INVALIDARG);
  EXPECT_EQ(QuantizeSource(nullptr, 8, false, &colors), E_INVALIDARG);
  EXPECT_EQ(QuantizeSource(image.get(), 8, false, nullptr), E_INVALIDARG);
  // Set after the argument checks, with otherwise valid arguments, so the error can come only from
  // reading pixels. It must reach the caller unchanged.
  image->FailCopyPixels(WINCODEC_ERR_BADIMAGE);
  EXPECT_EQ(QuantizeSource(image.get(), 8, false, &colors), WINCODEC_ERR_BADIMAGE);
}

// Goes through the WIC palette object instead of calling QuantizeSource directly. Seven colours
// fit in sixteen entries, so they must come back exactly.
TEST(Quantizer, BacksThePalettesInitializeFromBitmap) {
  auto image = ImageOf(kSeven, 5, 5);
  ComPtr<IWICPalette> palette;
  ASSERT_EQ(CreatePalette(palette.put()), S_OK);
  ASSERT_EQ(palette->InitializeFromBitmap(image.get(), 16, FALSE), S_OK);
  EXPECT_EQ(SetOf(PaletteColors(palette.get())), SetOf(kSeven));
}

}  // namespace
}  // namespace vexmora::test
