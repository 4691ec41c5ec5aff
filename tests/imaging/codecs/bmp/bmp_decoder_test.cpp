// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decoder behaviour the corpus does not pin down: resolution, frames,
// alpha rules for 32-bit pixels, and reading only the rows asked for.
#include <gtest/gtest.h>

#include "imaging/codecs/bmp/bmp_codec.h"
#include "tests/imaging/codecs/bmp/bmp_bytes.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

Image DecodeOk(const BmpFields& f) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateBmpDecoder, BuildBmp(f), &frames), S_OK);
  return frames.empty() ? Image{} : frames[0];
}

// 2x1, 32-bit: pixels given as words.
BmpFields Words32(uint32_t headerSize, uint32_t compression, std::vector<uint32_t> masks, uint32_t a,
                  uint32_t b) {
  BmpFields f;
  f.headerSize = headerSize;
  f.width = 2;
  f.height = 1;
  f.bitCount = 32;
  f.compression = compression;
  f.masks = std::move(masks);
  for (uint32_t word : {a, b}) {
    for (int i = 0; i < 4; ++i) f.pixels.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  return f;
}

TEST(BmpDecoder, ResolutionFromPixelsPerMetre) {
  BmpFields f = Indexed8(4, 2);
  f.xPelsPerMeter = 11811;  // 300 dpi
  f.yPelsPerMeter = 0;      // unknown
  const Image image = DecodeOk(f);
  EXPECT_NEAR(image.dpiX, 300, 0.01);
  EXPECT_EQ(image.dpiY, 96);
}

TEST(BmpDecoder, HasOneFrameAndNoThumbnail) {
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateBmpDecoder, BuildBmp(Indexed8(4, 2)), &decoder), S_OK);
  UINT count = 0;
  ASSERT_EQ(decoder->GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<IWICBitmapFrameDecode> frame;
  EXPECT_EQ(decoder->GetFrame(1, frame.put()), WINCODEC_ERR_FRAMEMISSING);
  EXPECT_FALSE(frame);
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  EXPECT_EQ(frame->GetThumbnail(thumbnail.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
}

// Every header version carries the same 8-bit image to the same result.
class BmpHeaderVersion : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BmpHeaderVersion, DecodesTheSameImage) {
  BmpFields f = Indexed8(5, 3);
  f.headerSize = GetParam();
  const Image image = DecodeOk(f);
  EXPECT_EQ(image.format, GUID_WICPixelFormat8bppIndexed);
  EXPECT_EQ(image.palette, f.palette);
  const Image plain = DecodeOk(Indexed8(5, 3));
  EXPECT_EQ(image.pixels, plain.pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpHeaderVersion,
                         ::testing::Values(12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u));

struct AlphaCase {
  const char* name;
  BmpFields file;
  GUID format;
  std::vector<BYTE> pixels;
};
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

class BmpAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(BmpAlpha, DecodesAsItsHeaderSays) {
  const Image image = DecodeOk(GetParam().file);
  EXPECT_EQ(image.format, GetParam().format);
  EXPECT_EQ(image.pixels, GetParam().pixels);
}

const AlphaCase kAlphaCases[] = {
    // The fourth byte of BI_RGB pixels is padding...
    {"rgb-info-header",
     Words32(40, 0, {}, 0x80112233, 0x00445566),
     GUID_WICPixelFormat32bppBGR,
     {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}},
    // ...unless a header with an alpha mask names it.
    {"rgb-v5-alpha-mask",
     Words32(124, 0, {0, 0, 0, 0xFF000000}, 0x80112233, 0x00445566),
     GUID_WICPixelFormat32bppBGRA,
     {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}},
    // An alpha mask over a colour is no alpha.
    {"rgb-v5-alpha-over-red",
     Words32(124, 0, {0, 0, 0, 0x00FF0000}, 0x80112233, 0x00445566),
     GUID_WICPixelFormat32bppBGR,
     {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}},
    // Odd masks are scaled to 8 bits: a 2-bit alpha of 1 is 85, 4-bit blue 15 is 255.
    {"bitfields-odd-masks",
     Words32(56, 3, {0x0FF00000, 0x000FF000, 0x0000000F, 0xC0000000}, 0x4ABCD00F, 0),
     GUID_WICPixelFormat32bppBGRA,
     {0xFF, 0xCD, 0xAB, 85, 0, 0, 0, 0}},
    {"alphabitfields-after-info-header",
     Words32(40, 6, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, 0x11223344, 0),
     GUID_WICPixelFormat32bppBGRA,
     {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Headers, BmpAlpha, ::testing::ValuesIn(kAlphaCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// The bottom row of a bottom-up file is its first: copying it reads nothing past it.
TEST(BmpDecoder, CopyReadsOnlyTheRowsAsked) {
  const BmpFields f = Indexed8(64, 100);
  const std::vector<uint8_t> bytes = BuildBmp(f);
  const uint64_t pixelStart = bytes.size() - f.pixels.size();
  auto stream = MakeCom<WatchedStream>(bytes);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreateBmpDecoder(decoder.put()), S_OK);
  ASSERT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  EXPECT_LE(stream->furthestRead(), pixelStart);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  BYTE row[64];
  const WICRect bottom{0, 99, 64, 1};
  ASSERT_EQ(frame->CopyPixels(&bottom, 64, 64, row), S_OK);
  EXPECT_LE(stream->furthestRead(), pixelStart + 64);
  EXPECT_EQ(std::vector<BYTE>(row, row + 64), std::vector<BYTE>(f.pixels.begin(), f.pixels.begin() + 64));
}

}  // namespace
}  // namespace vexmora::test
