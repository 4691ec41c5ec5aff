// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/flip_rotator.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/com/orientation.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/imaging/pixels/test_image.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Pixels as numbers, one per pixel, whatever the format's width.
struct Grid {
  UINT width = 0;
  UINT height = 0;
  // Rows from the top, each from the left, so code that appends pixels in that order needs no
  // index; the size has to stay width * height.
  std::vector<UINT> values;
  UINT At(UINT x, UINT y) const { return values[size_t{y} * width + x]; }
  bool operator==(const Grid&) const = default;
};

// The turn done the long way: quarter turns clockwise one at a time, then
// the mirror, then the flip.
Grid Reference(const Grid& stored, uint8_t transform) {
  Grid g = stored;
  // The low two bits count the quarter turns: 0x13 is three turns and then the vertical flip.
  for (int turn = 0; turn < (transform & 3); ++turn) {
    Grid next{g.height, g.width, {}};
    // The stored left column, read from the bottom up, becomes the top row. A 3 x 2 grid of 0 1 2
    // / 3 4 5 turns into 3 0 / 4 1 / 5 2.
    for (UINT y = 0; y < next.height; ++y)
      for (UINT x = 0; x < next.width; ++x) next.values.push_back(g.At(y, g.height - 1 - x));
    g = next;
  }
  // Both flips fit in one pass because one changes only x and the other only y. They come after
  // the turns, so they use the turned width and height.
  Grid flipped{g.width, g.height, {}};
  for (UINT y = 0; y < g.height; ++y) {
    for (UINT x = 0; x < g.width; ++x) {
      const UINT fx = (transform & WICBitmapTransformFlipHorizontal) ? g.width - 1 - x : x;
      const UINT fy = (transform & WICBitmapTransformFlipVertical) ? g.height - 1 - y : y;
      flipped.values.push_back(g.At(fx, fy));
    }
  }
  return flipped;
}

UINT ReadPixel(const BYTE* row, UINT x, UINT bits) {
  // Pixels narrower than a byte are packed from the high bit down. At 1 bit, x = 10 lies in byte 1
  // and is shifted down by 8 - 1 - 2 = 5; at 4 bits, x = 1 is the low half of byte 0.
  if (bits < 8) return (row[x * bits / 8] >> (8 - bits - x * bits % 8)) & ((1u << bits) - 1);
  UINT value = 0;
  // The first byte ends up highest, so bytes 1, 2, 3 of a 24-bit pixel read as 0x010203.
  for (UINT b = 0; b < bits / 8; ++b) value = value << 8 | row[x * (bits / 8) + b];
  return value;
}

Grid GridOf(const std::vector<BYTE>& bytes, UINT width, UINT height, UINT bits, UINT stride) {
  Grid g{width, height, {}};
  // Only the pixels are taken from each row, so images with different strides or padding bits
  // compare equal.
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) g.values.push_back(ReadPixel(&bytes[size_t{y} * stride], x, bits));
  return g;
}

struct FormatCase {
  const char* name;
  GUID format;
};

// Covers pixels packed within a byte, of exactly one byte, and of three and eight bytes.
constexpr FormatCase kFormats[] = {
    {"1bppIndexed", GUID_WICPixelFormat1bppIndexed}, {"4bppIndexed", GUID_WICPixelFormat4bppIndexed},
    {"8bppGray", GUID_WICPixelFormat8bppGray},       {"24bppBGR", GUID_WICPixelFormat24bppBGR},
    {"64bppRGBA", GUID_WICPixelFormat64bppRGBA},
};

// Turns alone and with either flip; 0x18 and 0x19 set both flips, which show the same pixels as
// 0x2 and 0x3.
constexpr uint8_t kTransforms[] = {0x0, 0x1,  0x2,  0x3,  0x8,  0x9,  0xA,
                                   0xB, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19};

ComPtr<TestImage> Noise(const GUID& format, UINT width, UINT height) {
  const UINT rowBytes = RowBytes(*FindPixelFormat(format), width);
  std::vector<BYTE> pixels(size_t{rowBytes} * height);
  // 97 is odd, so any 256 consecutive bytes all differ: 13, 110, 207, 48 and so on. A misplaced
  // pixel is then likely to show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 97 + 13);
  return MakeImage(width, height, format, pixels, {0xFF000000, 0xFFFFFFFF});
}

ComPtr<IWICBitmapFlipRotator> Turned(IWICBitmapSource* source, uint8_t transform) {
  ComPtr<IWICBitmapFlipRotator> turned;
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
  // not compile in a function that returns one.
  EXPECT_EQ(CreateFlipRotator(turned.put()), S_OK);
  EXPECT_EQ(turned->Initialize(source, static_cast<WICBitmapTransformOptions>(transform)), S_OK);
  return turned;
}

class FlipRotatorFormats : public ::testing::TestWithParam<FormatCase> {};

// Every transform, read whole and then as a rectangle off every edge.
TEST_P(FlipRotatorFormats, EveryTransformMatchesTheTurnDoneStepByStep) {
  const GUID format = GetParam().format;
  const UINT bits = FindPixelFormat(format)->bitsPerPixel;
  // Neither side is a multiple of 8, so at 1 bit the rows end in unused bits both before a quarter
  // turn (13 wide) and after it (5 wide).
  constexpr UINT kWidth = 13, kHeight = 5;
  ComPtr<TestImage> source = Noise(format, kWidth, kHeight);
  const Grid stored = GridOf(ConvertAll(source.get(), format), kWidth, kHeight, bits, source->RowBytes());
  for (uint8_t transform : kTransforms) {
    SCOPED_TRACE(testing::Message() << "transform " << int(transform));
    ComPtr<IWICBitmapFlipRotator> turned = Turned(source.get(), transform);
    const Grid expected = Reference(stored, transform);
    UINT width = 0, height = 0;
    ASSERT_EQ(turned->GetSize(&width, &height), S_OK);
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    const UINT stride = RowBytes(*FindPixelFormat(format), width);
    std::vector<BYTE> whole(size_t{stride} * height);
    ASSERT_EQ(turned->CopyPixels(nullptr, stride, static_cast<UINT>(whole.size()), whole.data()), S_OK);
    EXPECT_EQ(GridOf(whole, width, height, bits, stride), expected);

    // Starts one pixel in from the left and the top and stops one short of the right edge, but
    // reaches the last row. Starting at column 1 makes the packed formats shift their bits.
    const WICRect inner{1, 1, static_cast<INT>(width) - 2, static_cast<INT>(height) - 1};
    // Three spare bytes a row, so the copy has to step by the caller's stride and not by its own
    // row length.
    const UINT innerStride = RowBytes(*FindPixelFormat(format), inner.Width) + 3;
    std::vector<BYTE> part(size_t{innerStride} * inner.Height);
    ASSERT_EQ(turned->CopyPixels(&inner, innerStride, static_cast<UINT>(part.size()), part.data()), S_OK);
    Grid expectedPart{static_cast<UINT>(inner.Width), static_cast<UINT>(inner.Height), {}};
    for (INT y = 0; y < inner.Height; ++y)
      for (INT x = 0; x < inner.Width; ++x) expectedPart.values.push_back(expected.At(x + 1, y + 1));
    EXPECT_EQ(GridOf(part, inner.Width, inner.Height, bits, innerStride), expectedPart);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FlipRotatorFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlipRotator, AQuarterTurnSwapsTheResolutionAndKeepsThePalette) {
  ComPtr<TestImage> source = Noise(GUID_WICPixelFormat1bppIndexed, 4, 2);
  for (uint8_t transform : {uint8_t{0x1}, uint8_t{0x2}}) {
    ComPtr<IWICBitmapFlipRotator> turned = Turned(source.get(), transform);
    double dpiX = 0, dpiY = 0;
    ASSERT_EQ(turned->GetResolution(&dpiX, &dpiY), S_OK);
    // The test image is 300 by 150 dpi. A quarter turn swaps the axes, a half turn leaves them.
    EXPECT_EQ(dpiX, transform == 0x1 ? 150 : 300);
    EXPECT_EQ(dpiY, transform == 0x1 ? 300 : 150);
    ComPtr<IWICPalette> palette;
    ASSERT_EQ(CreatePalette(palette.put()), S_OK);
    ASSERT_EQ(turned->CopyPalette(palette.get()), S_OK);
    UINT count = 0;
    EXPECT_EQ(palette->GetColorCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
  }
}

// A mirror streams the rows it is asked for; a turn holds the whole image
// once, within the budget, and reads it from the top only once.
TEST(FlipRotator, OnlyWhatReversesRowsHoldsTheImageAndTheBudgetBoundsIt) {
  // At one byte a pixel the whole image takes 4096 bytes: over a budget of 1024, within one of 64
  // << 10.
  constexpr UINT kWidth = 64, kHeight = 64;
  struct Case {
    uint8_t transform;
    uint64_t budget;
    HRESULT result;
    size_t sourceReads;  // for two reads of the last row; a held image is one band
  } cases[] = {
      {WICBitmapTransformFlipHorizontal, 1024, S_OK, 2},
      {WICBitmapTransformRotate90, 1024, WINCODEC_ERR_IMAGESIZEOUTOFRANGE, 0},
      {WICBitmapTransformFlipVertical, 1024, WINCODEC_ERR_IMAGESIZEOUTOFRANGE, 0},
      {WICBitmapTransformRotate90, 64 << 10, S_OK, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transform " << int(c.transform) << " budget " << c.budget);
    // Lives for one pass of the loop, and is made before the image and the rotator so that both
    // work under this case's budget.
    const ScopedLimits limits(WithMemoryBudget(c.budget));
    ComPtr<TestImage> source = Noise(GUID_WICPixelFormat8bppGray, kWidth, kHeight);
    ComPtr<IWICBitmapFlipRotator> turned = Turned(source.get(), c.transform);
    std::vector<BYTE> row(kWidth);
    // After a clockwise quarter turn this row is the stored right column, which touches all 64
    // stored rows; after a mirror it is stored row 63 alone.
    const WICRect last{0, kHeight - 1, kWidth, 1};
    EXPECT_EQ(turned->CopyPixels(&last, kWidth, kWidth, row.data()), c.result);
    if (c.result != S_OK) continue;
    // The same row again: a held image answers without going back to the source, a mirror asks a
    // second time.
    EXPECT_EQ(turned->CopyPixels(&last, kWidth, kWidth, row.data()), S_OK);
    EXPECT_EQ(source->requests().size(), c.sourceReads);
  }
}

TEST(FlipRotator, RefusesWhatIsNoTransformAndASecondInitialize) {
  ComPtr<TestImage> source = Noise(GUID_WICPixelFormat8bppGray, 3, 2);
  ComPtr<IWICBitmapFlipRotator> turned;
  ASSERT_EQ(CreateFlipRotator(turned.put()), S_OK);
  // The two refusals come first on purpose: they must leave the rotator free for the valid
  // Initialize below, and only a successful one closes it to another.
  EXPECT_EQ(turned->Initialize(source.get(), static_cast<WICBitmapTransformOptions>(0x4)), E_INVALIDARG);
  EXPECT_EQ(turned->Initialize(nullptr, WICBitmapTransformRotate90), E_INVALIDARG);
  std::vector<BYTE> pixels(6);
  EXPECT_EQ(turned->CopyPixels(nullptr, 3, 6, pixels.data()), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  EXPECT_EQ(turned->Initialize(source.get(), WICBitmapTransformRotate90), S_OK);
  EXPECT_EQ(turned->Initialize(source.get(), WICBitmapTransformRotate90), WINCODEC_ERR_WRONGSTATE);
}

// The orientation numbers and the transforms name the same turns: each of
// the 32 transform values shows the pixels as its orientation's transform does.
TEST(Orientation, EveryTransformMapsToTheOrientationThatTurnsAlike) {
  // Six different values in a grid that is not square, so no two of the eight ways to turn it look
  // alike.
  const Grid stored{3, 2, {0, 1, 2, 3, 4, 5}};
  for (UINT value = 0; value < 32; ++value) {
    SCOPED_TRACE(testing::Message() << "transform " << value);
    const auto transform = static_cast<uint8_t>(value);
    const UINT orientation = OrientationForTransform(transform);
    // Bit 0x4 belongs to no turn or flip, so half of the 32 values have no orientation and give 0.
    if ((value & 0x4) != 0) {
      EXPECT_EQ(orientation, 0u);
      continue;
    }
    ASSERT_TRUE(IsOrientation(orientation));
    // Compares pixels and not bits, because several transforms share an orientation: 0x18 and 0x2
    // are both a half turn.
    EXPECT_EQ(Reference(stored, TransformForOrientation(orientation)), Reference(stored, transform));
  }
  // The other way round the match is exact: each orientation has one transform that leads back to
  // it.
  for (UINT orientation = 1; orientation <= kOrientationCount; ++orientation)
    EXPECT_EQ(OrientationForTransform(TransformForOrientation(orientation)), orientation);
  // 0 and 9 lie just outside the valid numbers and count as no turn.
  EXPECT_EQ(TransformForOrientation(0), WICBitmapTransformRotate0);
  EXPECT_EQ(TransformForOrientation(9), WICBitmapTransformRotate0);
}

}  // namespace
}  // namespace vexmora::test
