// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/format_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/imaging/pixels/test_image.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Checks pixel format conversion from several sides: round trips through a format that can hold
// the source, single pixels with worked results, copies of rectangles, mapping onto palettes, and
// refusals. Most tests build a small image in memory, read it through a converter and compare
// bytes. A converter is created, initialized once with source, target and palette, and only then
// read; the failure tests depart from that order. Random content comes from fixed seeds, so a
// failure repeats. Info dereferences the lookup directly, so it takes only formats the table
// knows.
const PixelFormatInfo& Info(const GUID& format) { return *FindPixelFormat(format); }

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// Each byte is the low 8 bits of one draw.
std::vector<BYTE> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<BYTE> bytes(count);
  for (BYTE& b : bytes) b = static_cast<BYTE>(random());
  return bytes;
}

// Opaque, so that round trips through formats without alpha find each entry again.
std::vector<WICColor> RandomPalette(size_t count) {
  // The seed is fixed, so a shorter palette is the start of a longer one. Round trips also count
  // on the entries being different: of two equal ones the lower index would come back.
  std::mt19937 random(7);
  std::vector<WICColor> colors(count);
  for (WICColor& c : colors) c = random() | 0xFF000000u;
  return colors;
}

// An image in format holding varied, valid pixels: random 16-bit RGBA
// converted to it (indexed formats get random indices into a random palette).
ComPtr<TestImage> VariedImage(const GUID& format, UINT width, UINT height) {
  const PixelFormatInfo& info = Info(format);
  if (info.IsIndexed()) {
    // One entry for each index the bits can name: 2 entries at 1 bit, 16 at 4 bits, 256 at 8 bits.
    const std::vector<WICColor> palette = RandomPalette(size_t{1} << info.bitsPerPixel);
    std::vector<BYTE> indices = RandomBytes(size_t{width} * height, 3);
    // Brings each byte into the palette's range. The sizes are powers of two, so the remainder
    // keeps all indices equally likely.
    for (BYTE& i : indices) i = static_cast<BYTE>(i % palette.size());
    auto bytes = MakeImage(width, height, GUID_WICPixelFormat8bppIndexed, indices, palette);
    // Starts from one byte per index and lets the converter do the packing. Both sides use the
    // same palette, so each color finds its own entry and the index stays the same.
    return MakeImage(width, height, format, ConvertAll(bytes.get(), format, MakePalette(palette).get()),
                     palette);
  }
  auto seed =
      MakeImage(width, height, GUID_WICPixelFormat64bppRGBA, RandomBytes(8 * size_t{width} * height, 5));
  // Random bytes placed directly in a float format could be NaN, and in a premultiplied format a
  // color could exceed its alpha. Coming from plain 16-bit RGBA, the samples are ones the format
  // can really hold.
  return MakeImage(width, height, format, ConvertAll(seed.get(), format));
}

std::vector<uint16_t> Samples16(const std::vector<BYTE>& bytes) {
  // Copies instead of casting the pointer, which avoids alignment and aliasing trouble. The
  // samples are read in the machine's byte order.
  std::vector<uint16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct RoundTrip {
  GUID from;
  GUID via;
  int tolerance;  // in 16-bit samples of from; 0: byte for byte
};

// GoogleTest finds this by its name and argument type; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << Info(c.from).name << " via " << Info(c.via).name;
}

// Test names within a suite have to be unique, and several sources occur more than once, so the
// name carries both formats.
std::string RoundTripName(const testing::TestParamInfo<RoundTrip>& p) {
  return CaseName(std::string(Info(p.param.from).name) + "_via_" + Info(p.param.via).name);
}

class ConverterRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Odd sizes, and more rows than one band.
TEST_P(ConverterRoundTrip, ComesBackWhereTheTargetHoldsTheSource) {
  const RoundTrip& c = GetParam();
  // At 37 pixels a 1-bit row takes 5 bytes and leaves 3 bits unused. With bands of at most 64
  // rows, 131 rows need at least three of them.
  auto original = VariedImage(c.from, 37, 131);
  // Read through the converter as well, in the image's own format, so that both sides of the
  // comparison are packed the same way.
  const std::vector<BYTE> expected = ConvertAll(original.get(), c.from);
  auto there = MakeImage(37, 131, c.via, ConvertAll(original.get(), c.via));
  // An indexed source loses its indices on the way, so going back needs the palette it started
  // with; the nearest entry to an exact color is that entry. Other formats take none.
  ComPtr<IWICPalette> palette = Info(c.from).IsIndexed() ? MakePalette(original->palette()) : nullptr;
  const std::vector<BYTE> back = ConvertAll(there.get(), c.from, palette.get());
  // Has to stop here on a mismatch, because the loop below indexes both sample lists by the length
  // of the first.
  ASSERT_EQ(back.size(), expected.size());
  if (c.tolerance == 0) {
    EXPECT_TRUE(back == expected) << "differs after the round trip";
    return;
  }
  // The pairs that allow a tolerance start from 16-bit integer formats, so each pair of bytes is
  // one sample.
  const auto a = Samples16(expected), b = Samples16(back);
  int worst = 0;
  // The 16-bit samples are promoted to int before the subtraction, so the difference may be
  // negative without wrapping around.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  EXPECT_LE(worst, c.tolerance);
}

// Most pairs must come back byte for byte, 8-bit color through half floats included. The
// exceptions are the 16-bit integer formats that pass through linear float: the sRGB curve is
// applied and undone with rounding, so a sample may end one step of 65535 away. No middle format
// is indexed, which is why the middle image is built without a palette.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ConverterRoundTrip,
    testing::Values(RoundTrip{GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat32bppBGRA, 0},
                    RoundTrip{GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppRGB, 0},
                    RoundTrip{GUID_WICPixelFormat24bppRGB, GUID_WICPixelFormat32bppBGR, 0},
                    RoundTrip{GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppRGBA, 0},
                    RoundTrip{GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat64bppRGBA, 0},
                    RoundTrip{GUID_WICPixelFormat32bppRGBA, GUID_WICPixelFormat64bppBGRA, 0},
                    RoundTrip{GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat128bppRGBAFloat, 0},
                    RoundTrip{GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat64bppRGBAHalf, 0},
                    RoundTrip{GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat128bppRGBAFixedPoint, 0},
                    RoundTrip{GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat48bppRGBFixedPoint, 0},
                    RoundTrip{GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat32bppPRGBA, 0},
                    RoundTrip{GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat64bppPRGBA, 0},
                    RoundTrip{GUID_WICPixelFormat64bppPRGBA, GUID_WICPixelFormat64bppPBGRA, 0},
                    RoundTrip{GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat48bppBGR, 0},
                    RoundTrip{GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat64bppRGB, 0},
                    RoundTrip{GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat128bppRGBFloat, 1},
                    RoundTrip{GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat128bppRGBAFloat, 1},
                    RoundTrip{GUID_WICPixelFormat64bppRGBAHalf, GUID_WICPixelFormat128bppRGBAFloat, 0},
                    RoundTrip{GUID_WICPixelFormat48bppRGBHalf, GUID_WICPixelFormat96bppRGBFloat, 0},
                    RoundTrip{GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat24bppBGR, 0},
                    RoundTrip{GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat16bppGray, 0},
                    RoundTrip{GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat32bppGrayFloat, 0},
                    RoundTrip{GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat64bppRGBA, 0},
                    RoundTrip{GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat32bppGrayFloat, 1},
                    RoundTrip{GUID_WICPixelFormat16bppGrayHalf, GUID_WICPixelFormat128bppRGBAFloat, 0},
                    RoundTrip{GUID_WICPixelFormat16bppGrayFixedPoint, GUID_WICPixelFormat32bppGrayFixedPoint,
                              0},
                    RoundTrip{GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat8bppGray, 0},
                    RoundTrip{GUID_WICPixelFormat2bppGray, GUID_WICPixelFormat24bppBGR, 0},
                    RoundTrip{GUID_WICPixelFormat4bppGray, GUID_WICPixelFormat16bppGray, 0},
                    RoundTrip{GUID_WICPixelFormat8bppAlpha, GUID_WICPixelFormat32bppBGRA, 0},
                    RoundTrip{GUID_WICPixelFormat16bppBGR555, GUID_WICPixelFormat24bppBGR, 0},
                    RoundTrip{GUID_WICPixelFormat16bppBGR565, GUID_WICPixelFormat32bppBGRA, 0},
                    RoundTrip{GUID_WICPixelFormat16bppBGRA5551, GUID_WICPixelFormat64bppRGBA, 0},
                    RoundTrip{GUID_WICPixelFormat32bppBGR101010, GUID_WICPixelFormat48bppRGB, 0},
                    RoundTrip{GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat64bppCMYK, 0},
                    RoundTrip{GUID_WICPixelFormat40bppCMYKAlpha, GUID_WICPixelFormat80bppCMYKAlpha, 0},
                    RoundTrip{GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat32bppCMYK, 0},
                    RoundTrip{GUID_WICPixelFormat32bppRGBE, GUID_WICPixelFormat128bppRGBFloat, 0},
                    RoundTrip{GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat32bppBGRA, 0},
                    RoundTrip{GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat24bppBGR, 0},
                    RoundTrip{GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat64bppRGBA, 0}),
    RoundTripName);

// --- known values ------------------------------------------------------------

template <class T>
std::vector<BYTE> BytesOf(std::initializer_list<T> values) {
  // Keeps the machine's byte order: on a little-endian machine the 16-bit value 32768 becomes the
  // bytes 0x00, 0x80, the layout the multi-byte pixel formats use.
  std::vector<BYTE> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

template <class T>
std::vector<T> ValuesOf(const std::vector<BYTE>& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// One pixel in, the target's bytes out.
struct KnownValue {
  // Serves as the test's name and as its printed form, so it has to differ from case to case.
  const char* what;
  GUID from;
  // A pixel narrower than a byte sits in the high bits: 0x50 in 4-bit gray is level 5, which
  // widens to 5 * 17 = 85 in 8 bits.
  std::vector<BYTE> pixel;
  GUID to;
  // A narrow target leaves its unused low bits zero: white in 2-bit gray is 0xC0, and one white
  // pixel in black and white is 0x80.
  std::vector<BYTE> expected;
};

class ConverterKnownValue : public testing::TestWithParam<KnownValue> {};

// Compares all bytes of the result, float targets included, so the expected floats have to match
// to the last bit. Padding channels take part too: they are expected to be full, such as 255 or
// 1.0.
TEST_P(ConverterKnownValue, Converts) {
  const KnownValue& c = GetParam();
  auto image = MakeImage(1, 1, c.from, c.pixel);
  // Integer results round to the nearest step. Unpremultiplying 64 at alpha 128 gives 64 * 255 /
  // 128 = 127.5, hence 128; level 31 of 63 in 565 green gives 125.48, hence 125; level 512 of 1023
  // gives 32799.5 in 16 bits, hence 32800.
  EXPECT_EQ(ConvertAll(image.get(), c.to), c.expected);
}

std::string KnownValueName(const testing::TestParamInfo<KnownValue>& p) { return CaseName(p.param.what); }
void PrintTo(const KnownValue& c, std::ostream* os) { *os << c.what; }

// Half ink: red is 255 * (255 - 128) / 255 = 127. Back from red 128, black is 255 - 128 = 127 and
// the other inks are relative to what remains. Gray weighs 8-bit green as 0.7152 * 255 = 182 and
// blue as 0.0722 * 255 = 18. Integer samples follow the sRGB curve and float ones are linear, so
// light of 0.5 becomes 188. In 16-bit fixed point 1.0 is 8192, which puts the limit near 4. RGBE
// 200 with exponent 130 is 200 / 256 * 2^2 = 3.125.
INSTANTIATE_TEST_SUITE_P(
    Pixels, ConverterKnownValue,
    testing::Values(
        KnownValue{"premultiply",
                   GUID_WICPixelFormat32bppBGRA,
                   {0, 0, 255, 128},
                   GUID_WICPixelFormat32bppPBGRA,
                   {0, 0, 128, 128}},
        KnownValue{"unpremultiply",
                   GUID_WICPixelFormat32bppPBGRA,
                   {64, 32, 0, 128},
                   GUID_WICPixelFormat32bppBGRA,
                   {128, 64, 0, 128}},
        KnownValue{"transparent premultiplied",
                   GUID_WICPixelFormat32bppPRGBA,
                   {0, 0, 0, 0},
                   GUID_WICPixelFormat24bppRGB,
                   {0, 0, 0}},
        KnownValue{"premultiply 16 bit", GUID_WICPixelFormat64bppRGBA,
                   BytesOf<uint16_t>({65535, 40000, 0, 32768}), GUID_WICPixelFormat64bppPRGBA,
                   BytesOf<uint16_t>({32768, 20000, 0, 32768})},
        KnownValue{"premultiply linear", GUID_WICPixelFormat128bppRGBAFloat,
                   BytesOf<float>({1.0f, 0.5f, 0, 0.5f}), GUID_WICPixelFormat128bppPRGBAFloat,
                   BytesOf<float>({0.5f, 0.25f, 0, 0.5f})},
        KnownValue{"CMYK white",
                   GUID_WICPixelFormat32bppCMYK,
                   {0, 0, 0, 0},
                   GUID_WICPixelFormat24bppBGR,
                   {255, 255, 255}},
        KnownValue{"CMYK black",
                   GUID_WICPixelFormat32bppCMYK,
                   {0, 0, 0, 255},
                   GUID_WICPixelFormat24bppBGR,
                   {0, 0, 0}},
        KnownValue{"CMYK cyan",
                   GUID_WICPixelFormat32bppCMYK,
                   {255, 0, 0, 0},
                   GUID_WICPixelFormat24bppRGB,
                   {0, 255, 255}},
        KnownValue{"CMYK half ink",
                   GUID_WICPixelFormat32bppCMYK,
                   {0, 255, 0, 128},
                   GUID_WICPixelFormat24bppRGB,
                   {127, 0, 127}},
        KnownValue{"CMYK alpha",
                   GUID_WICPixelFormat40bppCMYKAlpha,
                   {0, 0, 0, 0, 77},
                   GUID_WICPixelFormat32bppRGBA,
                   {255, 255, 255, 77}},
        KnownValue{"red to CMYK",
                   GUID_WICPixelFormat24bppRGB,
                   {255, 0, 0},
                   GUID_WICPixelFormat32bppCMYK,
                   {0, 255, 255, 0}},
        KnownValue{"dark red to CMYK",
                   GUID_WICPixelFormat24bppRGB,
                   {128, 0, 0},
                   GUID_WICPixelFormat32bppCMYK,
                   {0, 255, 255, 127}},
        KnownValue{
            "green to gray", GUID_WICPixelFormat24bppRGB, {0, 255, 0}, GUID_WICPixelFormat8bppGray, {182}},
        KnownValue{
            "blue to gray", GUID_WICPixelFormat24bppBGR, {255, 0, 0}, GUID_WICPixelFormat8bppGray, {18}},
        KnownValue{"linear green to gray", GUID_WICPixelFormat96bppRGBFloat, BytesOf<float>({0, 1, 0}),
                   GUID_WICPixelFormat32bppGrayFloat, BytesOf<float>({0.7152f})},
        KnownValue{"gray below middle is black",
                   GUID_WICPixelFormat8bppGray,
                   {127},
                   GUID_WICPixelFormatBlackWhite,
                   {0x00}},
        KnownValue{"gray at middle is white",
                   GUID_WICPixelFormat8bppGray,
                   {128},
                   GUID_WICPixelFormatBlackWhite,
                   {0x80}},
        KnownValue{"white to 2-bit gray",
                   GUID_WICPixelFormat24bppBGR,
                   {255, 255, 255},
                   GUID_WICPixelFormat2bppGray,
                   {0xC0}},
        KnownValue{"4-bit gray", GUID_WICPixelFormat4bppGray, {0x50}, GUID_WICPixelFormat8bppGray, {85}},
        KnownValue{"padding is opaque",
                   GUID_WICPixelFormat24bppBGR,
                   {1, 2, 3},
                   GUID_WICPixelFormat32bppBGR,
                   {1, 2, 3, 255}},
        KnownValue{"16-bit padding is opaque", GUID_WICPixelFormat48bppRGB, BytesOf<uint16_t>({1, 2, 3}),
                   GUID_WICPixelFormat64bppRGB, BytesOf<uint16_t>({1, 2, 3, 65535})},
        KnownValue{"float padding is opaque",
                   GUID_WICPixelFormat8bppGray,
                   {255},
                   GUID_WICPixelFormat128bppRGBFloat,
                   BytesOf<float>({1, 1, 1, 1})},
        KnownValue{"555 padding bit is set",
                   GUID_WICPixelFormat24bppBGR,
                   {0, 0, 0},
                   GUID_WICPixelFormat16bppBGR555,
                   {0x00, 0x80}},
        KnownValue{"no alpha is opaque",
                   GUID_WICPixelFormat24bppBGR,
                   {1, 2, 3},
                   GUID_WICPixelFormat32bppBGRA,
                   {1, 2, 3, 255}},
        KnownValue{"no alpha is opaque at 16 bits",
                   GUID_WICPixelFormat8bppGray,
                   {0},
                   GUID_WICPixelFormat64bppRGBA,
                   BytesOf<uint16_t>({0, 0, 0, 65535})},
        KnownValue{"alpha is dropped",
                   GUID_WICPixelFormat32bppBGRA,
                   {1, 2, 3, 0},
                   GUID_WICPixelFormat24bppBGR,
                   {1, 2, 3}},
        KnownValue{"sRGB middle to linear", GUID_WICPixelFormat16bppGray, BytesOf<uint16_t>({32768}),
                   GUID_WICPixelFormat16bppGrayHalf, BytesOf<uint16_t>({0x32D9})},
        KnownValue{"linear to sRGB",
                   GUID_WICPixelFormat32bppGrayFloat,
                   BytesOf<float>({0.2158605f}),
                   GUID_WICPixelFormat8bppGray,
                   {128}},
        KnownValue{"out of range light clamps",
                   GUID_WICPixelFormat128bppRGBAFloat,
                   BytesOf<float>({4.0f, -1.0f, 0.5f, 2.0f}),
                   GUID_WICPixelFormat32bppRGBA,
                   {255, 0, 188, 255}},
        KnownValue{"fixed point one",
                   GUID_WICPixelFormat8bppGray,
                   {255},
                   GUID_WICPixelFormat16bppGrayFixedPoint,
                   BytesOf<int16_t>({8192})},
        KnownValue{"fixed point clamps", GUID_WICPixelFormat32bppGrayFloat, BytesOf<float>({100.0f}),
                   GUID_WICPixelFormat16bppGrayFixedPoint, BytesOf<int16_t>({32767})},
        KnownValue{"RGBE shares the exponent",
                   GUID_WICPixelFormat96bppRGBFloat,
                   BytesOf<float>({1.0f, 0.5f, 0.25f}),
                   GUID_WICPixelFormat32bppRGBE,
                   {128, 64, 32, 129}},
        KnownValue{"RGBE black",
                   GUID_WICPixelFormat96bppRGBFloat,
                   BytesOf<float>({0, 0, 0}),
                   GUID_WICPixelFormat32bppRGBE,
                   {0, 0, 0, 0}},
        KnownValue{"RGBE decodes",
                   GUID_WICPixelFormat32bppRGBE,
                   {200, 100, 0, 130},
                   GUID_WICPixelFormat96bppRGBFloat,
                   BytesOf<float>({3.125f, 1.5625f, 0})},
        KnownValue{"565",
                   GUID_WICPixelFormat16bppBGR565,
                   BytesOf<uint16_t>({0xF800 | 31 << 5}),
                   GUID_WICPixelFormat24bppRGB,
                   {255, 125, 0}},
        KnownValue{"5551 alpha",
                   GUID_WICPixelFormat32bppBGRA,
                   {255, 255, 255, 127},
                   GUID_WICPixelFormat16bppBGRA5551,
                   BytesOf<uint16_t>({0x7FFF})},
        KnownValue{"101010", GUID_WICPixelFormat32bppBGR101010, BytesOf<uint32_t>({1023u << 20 | 512u}),
                   GUID_WICPixelFormat48bppRGB, BytesOf<uint16_t>({65535, 0, 32800})},
        KnownValue{
            "alpha alone", GUID_WICPixelFormat8bppAlpha, {90}, GUID_WICPixelFormat32bppBGRA, {0, 0, 0, 90}}),
    KnownValueName);

// --- rectangles, strides and bands ------------------------------------------------

ComPtr<IWICFormatConverter> Converter(IWICBitmapSource* source, const GUID& format,
                                      IWICPalette* palette = nullptr) {
  ComPtr<IWICFormatConverter> converter;
  EXPECT_EQ(CreateFormatConverter(converter.put()), S_OK);
  // No dithering and an alpha threshold of 0, so a pixel's index depends on its color alone. Tests
  // that need another threshold call Initialize themselves. The palette matters for indexed
  // targets.
  EXPECT_EQ(converter->Initialize(source, format, WICBitmapDitherTypeNone, palette, 0.0,
                                  WICBitmapPaletteTypeCustom),
            S_OK);
  return converter;
}

// Fills output buffers before a copy; a byte that still holds it afterwards counts as not written.
constexpr BYTE kUntouched = 0xCD;

TEST(FormatConverter, CopiesARectangleIntoAWideStrideLeavingThePaddingAlone) {
  auto image = VariedImage(GUID_WICPixelFormat24bppBGR, 40, 30);
  const WICRect rect{7, 5, 13, 9};
  // 52 bytes of pixels and 11 of padding make 63, which is no multiple of the pixel size, so rows
  // after the first start at odd addresses in the buffer.
  const UINT stride = 13 * 4 + 11;
  // The last row needs no padding after it: 8 * 63 + 52 = 556 bytes must be enough, and a copy
  // that asked for 9 full strides would be refused.
  std::vector<BYTE> out(stride * 9 - 11, kUntouched);
  auto converter = Converter(image.get(), GUID_WICPixelFormat32bppBGRA);
  ASSERT_EQ(converter->CopyPixels(&rect, stride, static_cast<UINT>(out.size()), out.data()), S_OK);
  const std::vector<BYTE> whole = ConvertAll(image.get(), GUID_WICPixelFormat32bppBGRA);
  for (UINT y = 0; y < 9; ++y) {
    const BYTE* row = out.data() + y * stride;
    // The full image is 40 pixels wide at 4 bytes each, so the rectangle's first pixel is at (5 *
    // 40 + 7) * 4 = 828.
    const BYTE* expected = whole.data() + ((5 + y) * 40 + 7) * 4;
    EXPECT_TRUE(std::equal(row, row + 13 * 4, expected)) << "row " << y;
    // The buffer ends with the pixels of the last row, so there is no padding to look at there.
    if (y < 8) {
      EXPECT_TRUE(std::all_of(row + 13 * 4, row + stride, [](BYTE b) { return b == kUntouched; }));
    }
  }
}

TEST(FormatConverter, PacksARectangleOfSubBytePixelsFromBitZero) {
  // Gray ramps across; the rectangle starts at an odd column.
  std::vector<BYTE> gray(16 * 3);
  // Odd columns are white. Even ones are 0 in the left half and 200 in the right, and 200 is above
  // the middle and so turns white as well. All three rows are alike.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = (i % 16) % 2 ? 255 : (i % 16 < 8 ? 0 : 200);
  auto image = MakeImage(16, 3, GUID_WICPixelFormat8bppGray, gray);
  const WICRect rect{3, 1, 11, 2};
  // Eleven pixels fill two bytes at 1 bit each, so a stride of 3 leaves one padding byte in each
  // row.
  std::vector<BYTE> out(2 * 3, kUntouched);
  auto converter = Converter(image.get(), GUID_WICPixelFormatBlackWhite);
  ASSERT_EQ(converter->CopyPixels(&rect, 3, static_cast<UINT>(out.size()), out.data()), S_OK);
  // Columns 3..13: 1 0 1 0 1 1 1 1 1 1 1, then five zero padding bits.
  EXPECT_EQ(out[0], 0xAF);
  EXPECT_EQ(out[1], 0xE0);
  // The five spare bits of the second byte are written as zero, but the whole byte after them
  // belongs to the caller and stays as it was.
  EXPECT_EQ(out[2], kUntouched);
  EXPECT_EQ(out[3], 0xAF);
  EXPECT_EQ(out[4], 0xE0);
}

TEST(FormatConverter, ReadsTheSourceInBoundedBandsOfTheRectangleOnly) {
  auto image = VariedImage(GUID_WICPixelFormat48bppRGB, 20, 300);
  const WICRect rect{2, 10, 15, 250};
  auto converter = Converter(image.get(), GUID_WICPixelFormat32bppBGRA);
  std::vector<BYTE> out(15 * 4 * 250);
  // The source logs the rectangles it is asked for; only those caused by the copy below are of
  // interest.
  const size_t before = image->requests().size();
  ASSERT_EQ(converter->CopyPixels(&rect, 15 * 4, static_cast<UINT>(out.size()), out.data()), S_OK);
  // The row where the next request has to start. Each request must begin where the one before
  // ended, so no row is skipped or read twice.
  INT nextRow = rect.Y;
  for (size_t i = before; i < image->requests().size(); ++i) {
    const WICRect& r = image->requests()[i];
    EXPECT_EQ(r.X, rect.X);
    // With X and Width equal to the rectangle's, the columns beside it are not read at all.
    EXPECT_EQ(r.Width, rect.Width);
    EXPECT_EQ(r.Y, nextRow);
    // With at most 64 rows a request, 250 rows take four or more, and memory for a band does not
    // grow with the height of the copy.
    EXPECT_LE(r.Height, 64);
    nextRow = r.Y + r.Height;
  }
  // Ends at row 260, not at the image's 300. This also fails when no request was logged, since
  // nextRow would still be 10.
  EXPECT_EQ(nextRow, rect.Y + rect.Height);
}

TEST(FormatConverter, SameFormatCopiesStraightThrough) {
  // Nine pixels at 4 bits take 4.5 bytes, so a full row is 5 bytes with half a byte unused.
  auto image = VariedImage(GUID_WICPixelFormat4bppGray, 9, 4);
  const std::vector<BYTE> original = ConvertAll(image.get(), GUID_WICPixelFormat4bppGray);
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat4bppGray), original);
  // Starts at an odd column, so even a copy without conversion has to shift every pixel by half a
  // byte.
  const WICRect rect{1, 1, 7, 2};
  std::vector<BYTE> out(8);
  // Seven pixels round up to 4 bytes a row, and two rows fill the 8 bytes exactly.
  ASSERT_EQ(Converter(image.get(), GUID_WICPixelFormat4bppGray)->CopyPixels(&rect, 4, 8, out.data()), S_OK);
  // The even column is the high half of its byte. Reading single pixels leaves the unused half at
  // the end of each row out of the comparison.
  const auto pixel = [](const BYTE* row, int x) { return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15; };
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 7; ++x) {
      // The first output pixel, the high half of out[0], is compared with column 1 of row 1, the
      // low half of original[5].
      EXPECT_EQ(pixel(out.data() + y * 4, x), pixel(original.data() + (y + 1) * 5, x + 1)) << x << "," << y;
    }
  }
}

TEST(FormatConverter, ReportsTheSourcesSizeResolutionAndTheTargetFormat) {
  auto image = VariedImage(GUID_WICPixelFormat24bppBGR, 5, 3);
  auto converter = Converter(image.get(), GUID_WICPixelFormat64bppRGBA);
  UINT width = 0, height = 0;
  double dpiX = 0, dpiY = 0;
  GUID format{};
  // Size and resolution come from the source unchanged, 300 by 150 being the test image's own;
  // only the format is the converter's.
  EXPECT_EQ(converter->GetSize(&width, &height), S_OK);
  EXPECT_EQ(converter->GetResolution(&dpiX, &dpiY), S_OK);
  EXPECT_EQ(converter->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 3u);
  EXPECT_EQ(dpiX, 300);
  EXPECT_EQ(dpiY, 150);
  EXPECT_TRUE(format == GUID_WICPixelFormat64bppRGBA);
}

// --- indexed targets ------------------------------------------------------------------

const std::vector<WICColor> kPrimaries{0xFF000000, 0xFFFFFFFF, 0xFFFF0000,
                                       0x00000000, 0xFF00FF00, 0xFF0000FF};

TEST(FormatConverter, IndexedTargetTakesTheNearestPaletteColor) {
  // The nearest entry has the smallest sum of squared channel differences. Green 130 is 125 from
  // full green and 130 from black, so entry 4 wins by 15625 to 16900. The pixel without alpha has
  // white's color, and by distance white would win, but it goes to the transparent entry.
  const std::vector<BYTE> bgra{
      10,  10,  250, 255,  // nearly red
      100, 100, 100, 255,  // dark gray: black
      200, 190, 210, 255,  // light gray: white
      255, 255, 255, 0,    // transparent: the transparent entry
      0,   130, 0,   255,  // half green
      255, 0,   0,   255,  // blue exactly
  };
  auto image = MakeImage(6, 1, GUID_WICPixelFormat32bppBGRA, bgra);
  auto palette = MakePalette(kPrimaries);
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat8bppIndexed, palette.get()),
            (std::vector<BYTE>{2, 0, 1, 3, 4, 5}));
  // The same six indices, now two to a byte with the first in the high half.
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat4bppIndexed, palette.get()),
            (std::vector<BYTE>{0x20, 0x13, 0x45}));
}

TEST(FormatConverter, IndexedTargetAgreesWithAnExhaustiveSearch) {
  std::mt19937 random(11);
  std::vector<WICColor> colors(256);
  // Clustered greens, so that many entries tie on the search's first channel.
  for (WICColor& c : colors) c = (random() & 0xFFFF00FFu) | (random() % 8) << 8;
  // Equal entries: the lower index wins, also when the search meets the
  // higher one first (from a pixel one green step above them).
  colors[100] |= 0xFF000000u;
  // Both entries are opaque and equal, so for any pixel their distances are the same and only the
  // tie rule decides between them.
  colors[200] = colors[100];
  std::vector<BYTE> pixels = RandomBytes(64 * 64 * 4, 13);
  // Adds one to green. Green is at most 7 here, so nothing carries into red, and the pixel is at
  // distance 1 from entries 100 and 200.
  const WICColor between = colors[100] + 0x100;
  // Replaces the first random pixel. In little-endian memory a WICColor lies as blue, green, red,
  // alpha, which is the BGRA pixel layout.
  std::memcpy(pixels.data(), &between, 4);
  auto image = MakeImage(64, 64, GUID_WICPixelFormat32bppBGRA, pixels);
  const std::vector<BYTE> bgra = ConvertAll(image.get(), GUID_WICPixelFormat32bppBGRA);
  const std::vector<BYTE> indices =
      ConvertAll(image.get(), GUID_WICPixelFormat8bppIndexed, MakePalette(colors).get());
  ASSERT_EQ(indices.size(), 64u * 64u);
  // Random alpha may leave no entry at zero; then the search result stands, for pixels without
  // alpha too.
  const auto firstTransparent =
      std::find_if(colors.begin(), colors.end(), [](WICColor c) { return (c >> 24) == 0; });
  for (size_t i = 0; i < indices.size(); ++i) {
    const BYTE* p = &bgra[i * 4];
    int best = -1, bestDistance = 0;
    for (int j = 0; j < 256; ++j) {
      const WICColor c = colors[j];
      // Channels in the order of the pixel's bytes. The casts to int let differences be negative,
      // and four squares sum to at most 4 * 65025 = 260100, far within int.
      const int d[4] = {static_cast<int>(c & 0xFF) - p[0], static_cast<int>(c >> 8 & 0xFF) - p[1],
                        static_cast<int>(c >> 16 & 0xFF) - p[2], static_cast<int>(c >> 24) - p[3]};
      const int distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
      // The first entry is taken whatever its distance. The strict comparison then keeps the lower
      // index when a later entry is equally near.
      if (best < 0 || distance < bestDistance) best = j, bestDistance = distance;
    }
    // Pixels with no alpha go to the first transparent entry instead.
    if (p[3] == 0 && firstTransparent != colors.end())
      best = static_cast<int>(firstTransparent - colors.begin());
    // Stops at the first wrong pixel, so one mistake does not report up to 4096 failures.
    ASSERT_EQ(indices[i], best) << "pixel " << i;
  }
}

TEST(FormatConverter, IndexedTargetSendsPixelsBelowTheAlphaThresholdToTheTransparentEntry) {
  // Three pure red pixels that differ only in alpha, on both sides of the threshold and at zero.
  auto image = MakeImage(3, 1, GUID_WICPixelFormat32bppBGRA, {0, 0, 255, 120, 0, 0, 255, 130, 0, 0, 255, 0});
  auto palette = MakePalette(kPrimaries);
  ComPtr<IWICFormatConverter> converter;
  ASSERT_EQ(CreateFormatConverter(converter.put()), S_OK);
  // The threshold is a percentage: 50 puts the limit at 127.5, so alpha 120 is below it and 130
  // above. By distance alone the first pixel would go to red, entry 2, so the result 3 shows the
  // threshold at work.
  ASSERT_EQ(converter->Initialize(image.get(), GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone,
                                  palette.get(), 50.0, WICBitmapPaletteTypeCustom),
            S_OK);
  std::vector<BYTE> out(3);
  ASSERT_EQ(converter->CopyPixels(nullptr, 3, 3, out.data()), S_OK);
  EXPECT_EQ(out, (std::vector<BYTE>{3, 2, 3}));
}

TEST(FormatConverter, IndexedTargetUsesOnlyTheEntriesItsBitsCanName) {
  auto image = MakeImage(2, 1, GUID_WICPixelFormat24bppRGB, {255, 0, 0, 250, 250, 250});
  auto palette = MakePalette(kPrimaries);
  // One bit names just black and white. Red is 65025 from black and twice that from white, so the
  // pixels give bits 0 and 1, packed as 0x40.
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat1bppIndexed, palette.get()),
            (std::vector<BYTE>{0x40}));
  // Two bits reach entry 2, so red is found this time: 10, then 01 for the near white, packed as
  // 0x90.
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat2bppIndexed, palette.get()),
            (std::vector<BYTE>{0x90}));
}

TEST(FormatConverter, IndexedToIndexedMapsOntoTheGivenPalette) {
  auto image = MakeImage(4, 1, GUID_WICPixelFormat8bppIndexed, {0, 1, 2, 3},
                         {0xFFFF0000, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF});
  auto palette = MakePalette(kPrimaries);
  // The colors behind the indices are matched, not the indices: red, blue, black and white stand
  // at 2, 5, 0 and 1 in the new palette.
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat8bppIndexed, palette.get()),
            (std::vector<BYTE>{2, 5, 0, 1}));
  // With no palette given the format is unchanged and the indices pass through as they are.
  EXPECT_EQ(ConvertAll(image.get(), GUID_WICPixelFormat8bppIndexed), (std::vector<BYTE>{0, 1, 2, 3}));
}

TEST(FormatConverter, CopiesTheTargetsPaletteOrTheSources) {
  auto image = MakeImage(1, 1, GUID_WICPixelFormat8bppIndexed, {0}, {0xFF123456, 0xFF654321});
  ComPtr<IWICPalette> copy;
  ASSERT_EQ(CreatePalette(copy.put()), S_OK);
  // A target without indices has no palette of its own, so the call answers with the source's.
  ASSERT_EQ(Converter(image.get(), GUID_WICPixelFormat32bppBGRA)->CopyPalette(copy.get()), S_OK);
  EXPECT_EQ(PaletteColors(copy.get()), (std::vector<WICColor>{0xFF123456, 0xFF654321}));
  auto given = MakePalette(kPrimaries);
  // Here the given palette is in use and must replace the two source colors that copy still holds.
  ASSERT_EQ(Converter(image.get(), GUID_WICPixelFormat4bppIndexed, given.get())->CopyPalette(copy.get()),
            S_OK);
  EXPECT_EQ(PaletteColors(copy.get()), kPrimaries);
}

// Black and white hold in every format, so they come back from any pair.
TEST(FormatConverter, EveryPairOfFormatsKeepsBlackAndWhite) {
  // The alpha-only format is left out: it carries no color, so white would come back as black.
  std::vector<GUID> formats;
  for (const GUID& f : {GUID_WICPixelFormat1bppIndexed,
                        GUID_WICPixelFormat8bppIndexed,
                        GUID_WICPixelFormatBlackWhite,
                        GUID_WICPixelFormat2bppGray,
                        GUID_WICPixelFormat4bppGray,
                        GUID_WICPixelFormat8bppGray,
                        GUID_WICPixelFormat16bppGray,
                        GUID_WICPixelFormat16bppGrayHalf,
                        GUID_WICPixelFormat16bppGrayFixedPoint,
                        GUID_WICPixelFormat32bppGrayFloat,
                        GUID_WICPixelFormat32bppGrayFixedPoint,
                        GUID_WICPixelFormat16bppBGR555,
                        GUID_WICPixelFormat16bppBGR565,
                        GUID_WICPixelFormat16bppBGRA5551,
                        GUID_WICPixelFormat32bppBGR101010,
                        GUID_WICPixelFormat32bppRGBE,
                        GUID_WICPixelFormat24bppBGR,
                        GUID_WICPixelFormat24bppRGB,
                        GUID_WICPixelFormat32bppBGR,
                        GUID_WICPixelFormat32bppBGRA,
                        GUID_WICPixelFormat32bppPBGRA,
                        GUID_WICPixelFormat32bppRGB,
                        GUID_WICPixelFormat32bppRGBA,
                        GUID_WICPixelFormat32bppPRGBA,
                        GUID_WICPixelFormat48bppRGB,
                        GUID_WICPixelFormat48bppBGR,
                        GUID_WICPixelFormat48bppRGBHalf,
                        GUID_WICPixelFormat48bppRGBFixedPoint,
                        GUID_WICPixelFormat64bppRGB,
                        GUID_WICPixelFormat64bppRGBA,
                        GUID_WICPixelFormat64bppBGRA,
                        GUID_WICPixelFormat64bppPRGBA,
                        GUID_WICPixelFormat64bppPBGRA,
                        GUID_WICPixelFormat64bppRGBAHalf,
                        GUID_WICPixelFormat64bppPRGBAHalf,
                        GUID_WICPixelFormat64bppRGBHalf,
                        GUID_WICPixelFormat64bppRGBAFixedPoint,
                        GUID_WICPixelFormat64bppRGBFixedPoint,
                        GUID_WICPixelFormat96bppRGBFloat,
                        GUID_WICPixelFormat96bppRGBFixedPoint,
                        GUID_WICPixelFormat128bppRGBAFloat,
                        GUID_WICPixelFormat128bppPRGBAFloat,
                        GUID_WICPixelFormat128bppRGBFloat,
                        GUID_WICPixelFormat128bppRGBAFixedPoint,
                        GUID_WICPixelFormat128bppRGBFixedPoint,
                        GUID_WICPixelFormat32bppCMYK,
                        GUID_WICPixelFormat64bppCMYK,
                        GUID_WICPixelFormat40bppCMYKAlpha,
                        GUID_WICPixelFormat80bppCMYKAlpha}) {
    formats.push_back(f);
  }
  // White comes first and black second, so a converter that took index 0 for black without looking
  // at the palette would be caught.
  auto palette = MakePalette({0xFFFFFFFF, 0xFF000000});
  // Three bytes a pixel: black, white, white, black. The row reads the same from both ends, and
  // neighbors differ, which shows mistakes in packing the narrow formats.
  const std::vector<BYTE> blackWhite{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  auto seed = MakeImage(4, 1, GUID_WICPixelFormat24bppBGR, blackWhite);
  for (const GUID& a : formats) {
    // The palette goes along with each format, though it matters only for the indexed ones: once
    // to pick indices, once to give the new image its colors.
    auto inA = MakeImage(4, 1, a, ConvertAll(seed.get(), a, palette.get()), {0xFFFFFFFF, 0xFF000000});
    for (const GUID& b : formats) {
      auto inB = MakeImage(4, 1, b, ConvertAll(inA.get(), b, palette.get()), {0xFFFFFFFF, 0xFF000000});
      // Going back to 24-bit BGR gives all pairs one common form to compare, whatever layout the
      // second format has.
      EXPECT_EQ(ConvertAll(inB.get(), GUID_WICPixelFormat24bppBGR), blackWhite)
          << Info(a).name << " then " << Info(b).name;
    }
  }
}

// --- failures -------------------------------------------------------------------------

TEST(FormatConverter, CanConvertEveryTableFormatButNotDontCare) {
  ComPtr<IWICFormatConverter> converter;
  ASSERT_EQ(CreateFormatConverter(converter.put()), S_OK);
  // Starts as FALSE so that the first TRUE has to come from the call; the next call in turn has to
  // set it back. The converter is not initialized at this point, and the question does not need it
  // to be.
  BOOL can = FALSE;
  EXPECT_EQ(converter->CanConvert(GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat128bppRGBAFloat, &can),
            S_OK);
  EXPECT_TRUE(can);
  // An unsupported pair is a normal answer: the call succeeds and the flag says no. Only a missing
  // output pointer is an error.
  EXPECT_EQ(converter->CanConvert(GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormatDontCare, &can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_FALSE(CanConvertPixelFormat(GUID_WICPixelFormatDontCare, GUID_WICPixelFormat32bppBGRA));
  EXPECT_FALSE(CanConvertPixelFormat(GUID_NULL, GUID_WICPixelFormat32bppBGRA));
  EXPECT_EQ(converter->CanConvert(GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppBGRA, nullptr),
            E_INVALIDARG);
}

TEST(FormatConverter, RefusesWhatItCannotInitialize) {
  auto image = VariedImage(GUID_WICPixelFormat24bppBGR, 4, 4);
  // The image gets no palette, so its single index stands for no color.
  auto unpalettedIndexed = MakeImage(1, 1, GUID_WICPixelFormat8bppIndexed, {0});
  struct Case {
    const char* what;
    IWICBitmapSource* source;
    GUID format;
    HRESULT expected;
  };
  const Case cases[] = {
      {"no source", nullptr, GUID_WICPixelFormat32bppBGRA, E_INVALIDARG},
      {"don't care", image.get(), GUID_WICPixelFormatDontCare, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
      {"unknown format", image.get(), GUID_NULL, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
      {"indexed target without a palette", image.get(), GUID_WICPixelFormat8bppIndexed,
       WINCODEC_ERR_PALETTEUNAVAILABLE},
      {"indexed source without a palette", unpalettedIndexed.get(), GUID_WICPixelFormat32bppBGRA,
       WINCODEC_ERR_PALETTEUNAVAILABLE},
  };
  // A new converter for each case, so that what one refusal leaves behind cannot affect the next.
  // The palette argument is null throughout, which is what makes the indexed target fail.
  for (const Case& c : cases) {
    ComPtr<IWICFormatConverter> converter;
    ASSERT_EQ(CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(converter->Initialize(c.source, c.format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom),
              c.expected)
        << c.what;
    GUID format;
    // A refused Initialize must leave no trace: the converter still answers as if it had not been
    // called.
    EXPECT_EQ(converter->GetPixelFormat(&format), WINCODEC_ERR_NOTINITIALIZED) << c.what;
  }
}

TEST(FormatConverter, AnswersNotInitializedAndWrongState) {
  ComPtr<IWICFormatConverter> converter;
  ASSERT_EQ(CreateFormatConverter(converter.put()), S_OK);
  BYTE pixel[4];
  UINT width, height;
  // The buffer is large enough for one pixel, so the missing Initialize is the only thing wrong
  // with the call.
  EXPECT_EQ(converter->CopyPixels(nullptr, 4, 4, pixel), WINCODEC_ERR_NOTINITIALIZED);
  EXPECT_EQ(converter->GetSize(&width, &height), WINCODEC_ERR_NOTINITIALIZED);
  auto image = VariedImage(GUID_WICPixelFormat24bppBGR, 1, 1);
  ASSERT_EQ(converter->Initialize(image.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                  0.0, WICBitmapPaletteTypeCustom),
            S_OK);
  // The first Initialize is final. Asking for another valid target changes nothing, because users
  // of the converter may already rely on its format.
  EXPECT_EQ(converter->Initialize(image.get(), GUID_WICPixelFormat24bppRGB, WICBitmapDitherTypeNone, nullptr,
                                  0.0, WICBitmapPaletteTypeCustom),
            WINCODEC_ERR_WRONGSTATE);
}

TEST(FormatConverter, RefusesBadCopyArguments) {
  auto image = VariedImage(GUID_WICPixelFormat24bppBGR, 10, 8);
  auto converter = Converter(image.get(), GUID_WICPixelFormat32bppBGRA);
  // The whole image at 4 bytes a pixel: 8 rows of 40 bytes, 320 in all.
  std::vector<BYTE> out(10 * 4 * 8);
  const UINT size = static_cast<UINT>(out.size());
  struct Case {
    const char* what;
    WICRect rect;
    UINT stride;
    UINT size;
    HRESULT expected;
  };
  // Each row breaks one rule and keeps the others, so the result shows which check answered. The
  // bottom case asks for rows 7 and 8 of an image that ends at row 7. In the last case origin plus
  // width exceeds the 32-bit signed range, so a plain sum could wrap and look small.
  const Case cases[] = {
      {"buffer one byte short", {0, 0, 10, 8}, 40, size - 1, WINCODEC_ERR_INSUFFICIENTBUFFER},
      {"stride below a row", {0, 0, 10, 8}, 39, size, E_INVALIDARG},
      {"rectangle past the right edge", {1, 0, 10, 8}, 40, size, E_INVALIDARG},
      {"rectangle past the bottom", {0, 7, 10, 2}, 40, size, E_INVALIDARG},
      {"negative origin", {-1, 0, 2, 2}, 40, size, E_INVALIDARG},
      {"negative size", {0, 0, -2, 2}, 40, size, E_INVALIDARG},
      {"origin overflowing", {0x7FFFFFFF, 0, 2, 2}, 40, size, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    std::fill(out.begin(), out.end(), kUntouched);
    EXPECT_EQ(converter->CopyPixels(&c.rect, c.stride, c.size, out.data()), c.expected) << c.what;
    // A refusal has to come before the first byte is written, since part of an image in the
    // caller's buffer could be taken for a result.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == kUntouched; })) << c.what;
  }
}

TEST(FormatConverter, PassesOnTheSourcesFailure) {
  auto image = VariedImage(GUID_WICPixelFormat24bppBGR, 10, 8);
  // Set after the image is built, so that from here on each read of its pixels fails with this
  // code.
  image->FailCopyPixels(WINCODEC_ERR_BADIMAGE);
  std::vector<BYTE> out(10 * 4 * 8);
  // One target needs a conversion and the other equals the source format, so both the converting
  // path and the straight copy have to pass the code on. A stride of 40 is enough for either, as
  // 24-bit rows need only 30 bytes.
  for (const GUID& target : {GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat24bppBGR}) {
    EXPECT_EQ(
        Converter(image.get(), target)->CopyPixels(nullptr, 40, static_cast<UINT>(out.size()), out.data()),
        WINCODEC_ERR_BADIMAGE);
  }
}

}  // namespace
}  // namespace vexmora::test
