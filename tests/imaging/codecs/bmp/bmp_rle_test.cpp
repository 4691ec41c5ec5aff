// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// RLE4 and RLE8: runs, literals, moves and ends, what they decode to, and
// the codes that are refused.
#include <gtest/gtest.h>

#include "imaging/codecs/bmp/bmp_codec.h"
#include "tests/imaging/codecs/bmp/bmp_bytes.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

const std::vector<WICColor> kColors = {0xFF000000, 0xFF112233, 0xFF445566, 0xFF778899};

BmpFields Rle(int32_t width, int32_t height, uint16_t bits, std::vector<uint8_t> codes) {
  BmpFields f;
  f.width = width;
  f.height = height;
  f.bitCount = bits;
  f.compression = bits == 8 ? 1 : 2;
  f.palette = kColors;
  f.colorsUsed = static_cast<uint32_t>(kColors.size());
  f.pixels = std::move(codes);
  return f;
}

Image DecodeOk(const BmpFields& f, UINT bandRows = 0) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateBmpDecoder, BuildBmp(f), &frames, bandRows), S_OK);
  return frames.empty() ? Image{} : frames[0];
}

TEST(BmpRle, Rle8RunsAndLiteralsStayIndexed) {
  // Bottom row: a run of three 1s; top row: the literal 2 3 1 and its pad byte.
  const Image image = DecodeOk(Rle(3, 2, 8, {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1}));
  EXPECT_EQ(image.format, GUID_WICPixelFormat8bppIndexed);
  EXPECT_EQ(image.palette, kColors);
  EXPECT_EQ(image.pixels, (std::vector<BYTE>{2, 3, 1, 1, 1, 1}));
}

TEST(BmpRle, Rle4AlternatesNibblesOverAnOddWidth) {
  // A run of 5 from the pair 1,2, then (next row) the literal 3,2,1.
  const Image image = DecodeOk(Rle(5, -2, 4, {5, 0x12, 0, 0, 2, 0x33, 0, 3, 0x32, 0x10, 0, 1}));
  EXPECT_EQ(image.format, GUID_WICPixelFormat4bppIndexed);
  EXPECT_EQ(image.pixels, (std::vector<BYTE>{0x12, 0x12, 0x10, 0x33, 0x32, 0x10}));
}

TEST(BmpRle, DataMayStopAfterTheLastPixel) {
  const Image image = DecodeOk(Rle(2, 1, 8, {2, 3}));
  EXPECT_EQ(image.pixels, (std::vector<BYTE>{3, 3}));
}

// 4x3, bottom-up: two 1s, a move one right and one up to x 3, a 2, then the end.
BmpFields WithHoles(int32_t height = 3) { return Rle(4, height, 8, {2, 1, 0, 2, 1, 1, 1, 2, 0, 1}); }

TEST(BmpRle, SkippedPixelsDecodeTransparent) {
  const Image image = DecodeOk(WithHoles());
  ASSERT_EQ(image.format, GUID_WICPixelFormat32bppBGRA);
  EXPECT_TRUE(image.palette.empty());
  auto pixel = [&](UINT x, UINT y) {
    const BYTE* p = image.pixels.data() + y * image.stride() + 4 * x;
    return static_cast<WICColor>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<WICColor>(p[3]) << 24);
  };
  for (UINT x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, 0), 0u) << "top row, never reached";
  EXPECT_EQ(pixel(2, 1), 0u);
  EXPECT_EQ(pixel(3, 1), kColors[2]);
  EXPECT_EQ(pixel(0, 2), kColors[1]);
  EXPECT_EQ(pixel(2, 2), 0u);
}

// Each band starts from the codes of its own first row; one-row bands must
// agree with one whole decode, both ways up.
TEST(BmpRle, RowByRowMatchesWhole) {
  for (int32_t height : {3, -3}) {
    const BmpFields f = WithHoles(height);
    EXPECT_EQ(DecodeOk(f, 1).pixels, DecodeOk(f).pixels) << "height " << height;
  }
  const BmpFields lines = Rle(3, 4, 8, {3, 1, 0, 0, 3, 2, 0, 0, 3, 3, 0, 0, 3, 1, 0, 1});
  EXPECT_EQ(DecodeOk(lines, 1).pixels, DecodeOk(lines).pixels);
}

struct BadCodes {
  const char* name;
  BmpFields file;
};
void PrintTo(const BadCodes& c, std::ostream* os) { *os << c.name; }

class BmpRleRefused : public ::testing::TestWithParam<BadCodes> {};

TEST_P(BmpRleRefused, AsBadImage) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateBmpDecoder, BuildBmp(GetParam().file), &frames), WINCODEC_ERR_BADIMAGE);
}

const BadCodes kBadCodes[] = {
    {"run-past-row-end.bmp", Rle(4, 1, 8, {5, 1, 0, 1})},
    {"rle4-run-past-row-end.bmp", Rle(3, 1, 4, {4, 0x11, 0, 1})},
    {"literal-past-row-end.bmp", Rle(2, 2, 8, {0, 3, 0, 1, 0, 0, 0, 1})},
    {"move-right-off-image.bmp", Rle(4, 2, 8, {0, 2, 5, 0, 0, 1})},
    {"move-down-off-image.bmp", Rle(4, 2, 8, {0, 2, 0, 3, 0, 1})},
    {"data-ends-mid-image.bmp", Rle(2, 2, 8, {2, 1, 0, 0})},
    {"literal-cut-off.bmp", Rle(4, 1, 8, {0, 4, 1, 2})},
    {"move-cut-off.bmp", Rle(4, 1, 8, {0, 2, 1})},
};

// Moves and an end of bitmap may leave most of an image undefined, but a
// few kilobytes of them cannot stand for hundreds of megapixels (the shape
// of gdk-pixbuf's bug776694.bmp: 131168 x 4096 from 5 KB).
std::vector<uint8_t> MovesDown(UINT moves, uint8_t rows) {
  std::vector<uint8_t> codes;
  for (UINT i = 0; i < moves; ++i) codes.insert(codes.end(), {0, 2, 0, rows});
  codes.insert(codes.end(), {0, 1});
  return codes;
}

struct ReachCase {
  const char* name;
  BmpFields file;
  HRESULT expected;  // of opening the file and its frame, before any pixel is painted
};
void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class BmpRleReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(BmpRleReach, ImageIsBackedByItsData) {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  HRESULT hr = OpenDecoder(CreateBmpDecoder, BuildBmp(GetParam().file), &decoder);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
  EXPECT_EQ(hr, GetParam().expected);
}

const ReachCase kReach[] = {
    {"rle-moves-claim-537-mpixel.bmp", Rle(131168, 4096, 8, MovesDown(1200, 3)),
     WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"rle4-moves-claim-537-mpixel.bmp", Rle(131168, 4096, 4, MovesDown(1200, 3)),
     WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"rle-end-of-bitmap-claims-537-mpixel.bmp", Rle(131168, 4096, 8, {0, 1}),
     WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    // An early end and moves over a picture of ordinary size stay fine.
    {"rle-end-of-bitmap-early.bmp", Rle(4000, 4000, 8, {0, 1}), S_OK},
    {"rle-moves-over-16-mpixel.bmp", Rle(4096, 4096, 8, MovesDown(1300, 3)), S_OK},
    // Larger pictures need data in proportion.
    {"rle-moves-with-data-to-match.bmp", Rle(20000, 4000, 8, MovesDown(5000, 0)), S_OK},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpRleReach, ::testing::ValuesIn(kReach),
                         [](const auto& info) { return CaseName(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpRleRefused, ::testing::ValuesIn(kBadCodes),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
}  // namespace vexmora::test
