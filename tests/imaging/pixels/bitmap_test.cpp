// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/bitmap.h"

#include <gtest/gtest.h>

#include <numeric>

#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace {

constexpr UINT kWidth = 5;
constexpr UINT kHeight = 4;
// Rows are packed without padding: 15 bytes each and 60 in all. That is below 256, so in
// Counting24 no byte value repeats and a value tells exactly which offset it came from.
constexpr UINT kRowBytes = kWidth * 3;

// A 5x4 24bppBGR bitmap whose byte i holds i.
ComPtr<IWICBitmap> Counting24() {
  std::vector<BYTE> pixels(kRowBytes * kHeight);
  std::iota(pixels.begin(), pixels.end(), 0);
  ComPtr<IWICBitmap> bitmap;
  EXPECT_EQ(vexmora::CreateBitmapFromMemory(kWidth, kHeight, GUID_WICPixelFormat24bppBGR, kRowBytes,
                                            static_cast<UINT>(pixels.size()), pixels.data(), bitmap.put()),
            S_OK);
  return bitmap;
}

struct CopyCase {
  // Becomes the test's name, so it has to be unique and made of letters, digits or underscores.
  const char* name;
  // Passes a null rectangle to CopyPixels; rect is then ignored.
  bool wholeImage;
  WICRect rect;
  UINT stride;
  // The size CopyPixels is told, one byte less than the test really allocates.
  UINT bufferSize;
  HRESULT expected;
};

// The last row needs its pixels but not a full stride: 2 x 3 pixels at stride 10 take 10 * 2 + 6 =
// 26 bytes, and 25 are refused. In WrappingSum, x + width would wrap to -2 in 32 signed bits and
// slip under a plain comparison with the width of 5. An empty rectangle succeeds even with a
// stride and a buffer size of zero.
const CopyCase kCopyCases[] = {
    {"WholeImage", true, {}, kRowBytes, kRowBytes* kHeight, S_OK},
    {"LastRowNeedsOnlyItsOwnBytes", false, {1, 1, 2, 3}, 10, 10 * 2 + 6, S_OK},
    {"BufferOneByteShort", false, {1, 1, 2, 3}, 10, 10 * 2 + 5, WINCODEC_ERR_INSUFFICIENTBUFFER},
    {"StrideShorterThanARow", false, {0, 0, 5, 1}, kRowBytes - 1, 100, E_INVALIDARG},
    {"PastTheRightEdge", false, {3, 0, 3, 1}, 100, 100, E_INVALIDARG},
    {"PastTheBottom", false, {0, 2, 1, 3}, 100, 1000, E_INVALIDARG},
    {"NegativeOrigin", false, {-1, 0, 1, 1}, 100, 100, E_INVALIDARG},
    {"NegativeSize", false, {0, 0, -1, 1}, 100, 100, E_INVALIDARG},
    {"WrappingSum", false, {0x7FFFFFFF, 0, 0x7FFFFFFF, 1}, 100, 100, E_INVALIDARG},
    {"EmptyRectCopiesNothing", false, {2, 2, 0, 0}, 0, 0, S_OK},
};

class BitmapCopyPixels : public testing::TestWithParam<CopyCase> {};

TEST_P(BitmapCopyPixels, ChecksTheRectangleAndBuffer) {
  const CopyCase& c = GetParam();
  ComPtr<IWICBitmap> bitmap = Counting24();
  // The extra byte is a guard behind the buffer. Its 0xEE is 238, above the largest pixel byte of
  // 59, so no copied pixel can pass for it. It also keeps data() pointing at real storage when
  // bufferSize is 0.
  std::vector<BYTE> buffer(c.bufferSize + 1, 0xEE);
  EXPECT_EQ(bitmap->CopyPixels(c.wholeImage ? nullptr : &c.rect, c.stride, c.bufferSize, buffer.data()),
            c.expected);
  EXPECT_EQ(buffer[c.bufferSize], 0xEE) << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapCopyPixels, testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmap, CopiesTheRectanglesPixels) {
  ComPtr<IWICBitmap> bitmap = Counting24();
  const WICRect rect{1, 2, 2, 2};
  BYTE out[2 * 8] = {};
  ASSERT_EQ(bitmap->CopyPixels(&rect, 8, sizeof out, out), S_OK);
  for (UINT row = 0; row < 2; ++row) {
    // Each row copies 2 * 3 = 6 bytes, and the stride of 8 leaves two over that are not checked.
    // Column 1 starts 3 bytes into a row, so the output rows begin with 2 * 15 + 3 = 33 and 48.
    for (UINT i = 0; i < 6; ++i) EXPECT_EQ(out[row * 8 + i], (2 + row) * kRowBytes + 3 + i);
  }
}

// A 1-bit row read from an odd column comes out shifted to the buffer's first bit.
TEST(Bitmap, SubByteRectanglesStartAtTheFirstBit) {
  const BYTE rows[2] = {0b10110011, 0b01000000};  // 10 pixels, one row
  ComPtr<IWICBitmap> bitmap;
  ASSERT_EQ(vexmora::CreateBitmapFromMemory(10, 1, GUID_WICPixelFormatBlackWhite, 2, 2, rows, bitmap.put()),
            S_OK);
  // Columns 3 to 9 cross from the first byte into the second: 1, 0, 0, 1, 1 from the one and 0, 1
  // from the other.
  const WICRect rect{3, 0, 7, 1};
  BYTE out = 0;
  ASSERT_EQ(bitmap->CopyPixels(&rect, 1, 1, &out), S_OK);
  // Seven pixels fill the upper seven bits. The mask drops the lowest bit, which belongs to no
  // pixel of the rectangle.
  EXPECT_EQ(out & 0xFE, 0b10011010);
}

TEST(Bitmap, CarriesPaletteAndResolutionIntoACopy) {
  const BYTE indices[4] = {0, 1, 1, 0};
  ComPtr<IWICBitmap> bitmap;
  ASSERT_EQ(
      vexmora::CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat8bppIndexed, 2, 4, indices, bitmap.put()),
      S_OK);
  ComPtr<IWICPalette> palette;
  ASSERT_EQ(vexmora::CreatePalette(palette.put()), S_OK);
  // The 0x80 alpha of the second color is what makes HasAlpha true on the copy.
  const WICColor colors[] = {0xFF102030, 0x80FFFFFF};
  ASSERT_EQ(palette->InitializeCustom(colors, 2), S_OK);
  ASSERT_EQ(bitmap->SetPalette(palette.get()), S_OK);
  // Two different values, so that swapped axes would show. The refused call after it must leave
  // them alone, as the copy's resolution proves.
  ASSERT_EQ(bitmap->SetResolution(300, 150), S_OK);
  EXPECT_EQ(bitmap->SetResolution(0, 72), E_INVALIDARG);

  ComPtr<IWICBitmap> copy;
  ASSERT_EQ(vexmora::CreateBitmapFromSource(bitmap.get(), copy.put()), S_OK);
  double dpiX = 0, dpiY = 0;
  ASSERT_EQ(copy->GetResolution(&dpiX, &dpiY), S_OK);
  EXPECT_EQ(dpiX, 300);
  EXPECT_EQ(dpiY, 150);
  ComPtr<IWICPalette> copied;
  // CopyPalette fills a palette the caller already has, so an empty one is created first.
  ASSERT_EQ(vexmora::CreatePalette(copied.put()), S_OK);
  ASSERT_EQ(copy->CopyPalette(copied.get()), S_OK);
  EXPECT_EQ(vexmora::PaletteColors(copied.get()), (std::vector<WICColor>{0xFF102030, 0x80FFFFFF}));
  BOOL alpha = FALSE;
  ASSERT_EQ(copied->HasAlpha(&alpha), S_OK);
  EXPECT_TRUE(alpha);
  BYTE out[4] = {};
  ASSERT_EQ(copy->CopyPixels(nullptr, 2, 4, out), S_OK);
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(indices, indices + 4));
}

TEST(Bitmap, RefusesUnknownFormatsAndOversizedImages) {
  ComPtr<IWICBitmap> bitmap;
  EXPECT_EQ(vexmora::CreateBitmap(4, 4, GUID_WICPixelFormatDontCare, bitmap.put()),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  EXPECT_EQ(vexmora::CreateBitmap(0, 4, GUID_WICPixelFormat8bppGray, bitmap.put()),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  // One past 2^20 = 1048576 pixels in a single row of gray. That is only about a megabyte, so the
  // refusal is about the length of a side and not about memory.
  EXPECT_EQ(vexmora::CreateBitmap((1u << 20) + 1, 1, GUID_WICPixelFormat8bppGray, bitmap.put()),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  EXPECT_FALSE(bitmap);
}

TEST(Palette, UninitialisedHasNoColorsAndCustomIsBounded) {
  ComPtr<IWICPalette> palette;
  ASSERT_EQ(vexmora::CreatePalette(palette.put()), S_OK);
  UINT count = 0;
  EXPECT_EQ(palette->GetColorCount(&count), WINCODEC_ERR_PALETTEUNAVAILABLE);
  EXPECT_TRUE(vexmora::PaletteColors(palette.get()).empty());
  // One more than the 256 colors that an 8-bit index can reach.
  std::vector<WICColor> many(257, 0xFF000000);
  EXPECT_EQ(palette->InitializeCustom(many.data(), 257), E_INVALIDARG);
  ASSERT_EQ(palette->InitializeCustom(many.data(), 2), S_OK);
  WICColor two[2] = {};
  UINT actual = 0;
  // Asks for one color although the palette has two and the array has room for both; the count
  // reported is the number handed out.
  ASSERT_EQ(palette->GetColors(1, two, &actual), S_OK);
  EXPECT_EQ(actual, 1u);
  // Each flag starts as the opposite of the answer expected, so a call that wrote nothing would be
  // noticed. Two opaque blacks count as gray, having equal channels, but do not make a
  // black-and-white palette.
  BOOL gray = FALSE, blackWhite = TRUE;
  ASSERT_EQ(palette->IsGrayscale(&gray), S_OK);
  ASSERT_EQ(palette->IsBlackWhite(&blackWhite), S_OK);
  EXPECT_TRUE(gray);
  EXPECT_FALSE(blackWhite);
}

}  // namespace
