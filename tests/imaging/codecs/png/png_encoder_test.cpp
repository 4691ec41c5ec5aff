// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>

#include <string>

#include "imaging/codecs/png/png_codec.h"
#include "imaging/pixels/bitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// The ICC profile of a corpus JPEG (its APP2 segments), or none without the corpus.
IccProfile CorpusProfile() {
  // Without the corpus the result is empty, and the round trip then runs with no profile at all.
  if (CorpusDir().empty()) return {};
  const Bytes jpeg = ReadFileBytes(CorpusDir() / "other" / "progressive-test.jpg");
  IccProfile profile;
  // Starts after the two-byte SOI marker and goes from segment to segment. It stops at SOS (0xDA),
  // since the compressed scan data behind it is not made of segments with lengths.
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
    // The big-endian length counts its own two bytes but not the marker's two, hence the step of 2
    // + length below.
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // The comparison covers 12 bytes, the 11 letters and the terminating zero. Asking for more
    // than 16 leaves at least one profile byte after the length field (2), the signature (12) and
    // the two numbering bytes.
    if (jpeg[at + 1] == 0xE2 && length > 16 && at + 2 + length <= jpeg.size() &&
        std::equal(jpeg.begin() + at + 4, jpeg.begin() + at + 16, "ICC_PROFILE")) {
      // Skips the signature and the two bytes that number the piece. Pieces are joined in file
      // order, without looking at those numbers.
      profile.insert(profile.end(), jpeg.begin() + at + 18, jpeg.begin() + at + 2 + length);
    }
    at += 2 + length;
  }
  return profile;
}

// Makes the same image on each run, so a failure can be repeated. The format must be one
// FindPixelFormat knows, as the result is dereferenced unchecked.
Image Pattern(const GUID& format, UINT width, UINT height) {
  const PixelFormatInfo& info = *FindPixelFormat(format);
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  // The two axes differ, so a mix-up of horizontal and vertical resolution would show.
  image.dpiX = 300;
  image.dpiY = 72;
  if (info.IsIndexed()) {
    // Fills the palette to the depth's limit, with alpha 0x40 on entries 1, 4, 7 and so on. The
    // multiplier is odd, so no two entries share a colour: entry 0 is 0xFF000000, entry 1 is
    // 0x401F3A57.
    for (UINT i = 0; i < (1u << info.bitsPerPixel); ++i) {
      const WICColor alpha = i % 3 == 1 ? 0x40 : 0xFF;
      image.palette.push_back(alpha << 24 | (i * 0x1F3A57u & 0xFFFFFF));
    }
  }
  // A linear congruential generator with a fixed seed. The top byte is used because the low bits
  // of such a state repeat after short periods.
  uint32_t state = 99;
  for (size_t i = 0; i < size_t{image.stride()} * height; ++i) {
    state = state * 1664525 + 1013904223;
    image.pixels.push_back(static_cast<BYTE>(state >> 24));
  }
  // Bits past the last pixel of a row are not image data.
  const UINT usedBits = (width * info.bitsPerPixel) % 8;
  // 13 pixels at 1 bit use 5 bits of the last byte, so the mask is 0xF8. Left as noise, the unused
  // bits could differ after a round trip and fail the pixel comparison.
  if (usedBits) {
    for (UINT y = 0; y < height; ++y) {
      image.pixels[size_t{image.stride()} * (y + 1) - 1] &= BYTE(0xFF << (8 - usedBits));
    }
  }
  return image;
}

struct RoundTripCase {
  GUID format;
  bool interlaced;
};

class PngRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTripTest, IsLossless) {
  const RoundTripCase& c = GetParam();
  // 13 pixels end a row in the middle of a byte at 1, 2 and 4 bits, and 13 x 7 is large enough to
  // put pixels in all seven interlace passes.
  Image image = Pattern(c.format, 13, 7);
  // The profile describes RGB, which a gray PNG may not carry.
  const IccProfile rgbProfile = CorpusProfile();
  if (!rgbProfile.empty() && FindPixelFormat(c.format)->channels[0] != 'K') image.profiles = {rgbProfile};
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreatePngEncoder, CreatePngDecoder, {image},
                      {{BoolOption(L"InterlaceOption", c.interlaced)}}, &decoded),
            S_OK);
  ASSERT_EQ(decoded.size(), 1u);
  const Image& back = decoded[0];
  EXPECT_EQ(back.format, image.format);
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_EQ(back.palette, image.palette);
  // With no profile given this also checks that the decoder does not report one.
  EXPECT_EQ(back.profiles, image.profiles);
  // PNG stores whole pixels per metre: 72 dpi is 2834.6, kept as 2835, which reads back as 72.009.
  EXPECT_NEAR(back.dpiX, 300, 0.01);
  EXPECT_NEAR(back.dpiY, 72, 0.01);
}

// Layouts the encoder must take as they are: the round trip expects the same format back.
const GUID kNativeFormats[] = {
    GUID_WICPixelFormatBlackWhite,  GUID_WICPixelFormat2bppGray,    GUID_WICPixelFormat4bppGray,
    GUID_WICPixelFormat8bppGray,    GUID_WICPixelFormat16bppGray,   GUID_WICPixelFormat1bppIndexed,
    GUID_WICPixelFormat2bppIndexed, GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat8bppIndexed,
    GUID_WICPixelFormat24bppBGR,    GUID_WICPixelFormat48bppRGB,    GUID_WICPixelFormat32bppBGRA,
    GUID_WICPixelFormat64bppRGBA,
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (const GUID& format : kNativeFormats) {
    for (bool interlaced : {false, true}) cases.push_back({format, interlaced});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NativeFormats, PngRoundTripTest, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) {
                           return CaseName(std::string(FindPixelFormat(info.param.format)->name) +
                                           (info.param.interlaced ? "_interlaced" : ""));
                         });

struct NegotiationCase {
  GUID requested;
  GUID negotiated;
};

class PngNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

// The format is negotiated without writing pixels; the encoder answers S_OK with a substitute
// instead of refusing the request.
TEST_P(PngNegotiationTest, OtherFormatsGoToTheNearestPngLayout) {
  GUID format{};
  ASSERT_EQ(NegotiateFormat(CreatePngEncoder, GetParam().requested, &format), S_OK);
  EXPECT_EQ(format, GetParam().negotiated);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngNegotiationTest,
    ::testing::Values(NegotiationCase{GUID_WICPixelFormat32bppBGR, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat24bppRGB, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat32bppBGRA},
                      NegotiationCase{GUID_WICPixelFormat48bppBGR, GUID_WICPixelFormat48bppRGB},
                      NegotiationCase{GUID_WICPixelFormat128bppRGBAFloat, GUID_WICPixelFormat64bppRGBA},
                      NegotiationCase{GUID_WICPixelFormat32bppGrayFloat, GUID_WICPixelFormat16bppGray},
                      NegotiationCase{GUID_WICPixelFormat16bppBGR565, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormatDontCare, GUID_WICPixelFormat32bppBGRA}),
    [](const auto& info) {
      // DontCare has no entry in the format table, so the lookup may give null here.
      const PixelFormatInfo* requested = FindPixelFormat(info.param.requested);
      return CaseName(requested ? requested->name : "DontCare");
    });

Bytes EncodeAtLevel(float quality) {
  Image image = Pattern(GUID_WICPixelFormat8bppGray, 64, 64);
  // Replaces the noise, which would hardly compress, with rows whose left half is 0 and whose
  // right half is the row number.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<BYTE>(i % 64 < 32 ? 0 : i / 64);
  }
  Bytes png;
  EXPECT_EQ(EncodeImages(CreatePngEncoder, {image}, {{FloatOption(L"CompressionQuality", quality)}}, &png),
            S_OK);
  return png;
}

TEST(PngEncodeTest, CompressionQualityIsTheZlibLevel) {
  // Level 0 stores the rows uncompressed.
  EXPECT_GT(EncodeAtLevel(0.0f).size(), 64u * 65u);
  // 64 rows of 64 bytes and one filter byte each are 4160 bytes; the highest quality must get the
  // whole file below 1040.
  EXPECT_LT(EncodeAtLevel(1.0f).size(), 64u * 65u / 4);
}

// An option the encoder lacks has to be an error, not silently ignored.
TEST(PngEncodeTest, ImageQualityIsNotOffered) {
  Bytes png;
  EXPECT_EQ(EncodeImages(CreatePngEncoder, {Pattern(GUID_WICPixelFormat8bppGray, 4, 4)},
                         {{FloatOption(L"ImageQuality", 0.5f)}}, &png),
            WINCODEC_ERR_PROPERTYNOTSUPPORTED);
}

// Two bits can index four colours, so both an empty palette and one of five entries are refused.
TEST(PngEncodeTest, IndexedPixelsNeedAPaletteThatFitsTheDepth) {
  Image image = Pattern(GUID_WICPixelFormat2bppIndexed, 5, 3);
  Bytes png;
  image.palette.clear();
  EXPECT_EQ(EncodeImages(CreatePngEncoder, {image}, {}, &png), WINCODEC_ERR_PALETTEUNAVAILABLE);
  image.palette.assign(5, 0xFF000000);
  EXPECT_EQ(EncodeImages(CreatePngEncoder, {image}, {}, &png), WINCODEC_ERR_PALETTEUNAVAILABLE);
}

TEST(PngEncodeTest, WriteSourceConvertsToTheNegotiatedFormat) {
  const Image bgr = Pattern(GUID_WICPixelFormat24bppBGR, 9, 5);
  std::vector<BYTE> bgrx;
  // Widens each pixel to four bytes with an unused last one. The flat walk in threes works because
  // a 9-pixel row is 27 bytes without padding; the wide row is 36.
  for (size_t i = 0; i < bgr.pixels.size(); i += 3) {
    bgrx.insert(bgrx.end(), {bgr.pixels[i], bgr.pixels[i + 1], bgr.pixels[i + 2], 0});
  }
  ComPtr<IWICBitmap> source;
  ASSERT_EQ(CreateBitmapFromMemory(9, 5, GUID_WICPixelFormat32bppBGR, 36, static_cast<UINT>(bgrx.size()),
                                   bgrx.data(), source.put()),
            S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeSource(CreatePngEncoder, source.get(), &bytes), S_OK);
  std::vector<Image> decoded;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, bytes, &decoded), S_OK);
  EXPECT_EQ(decoded[0].format, GUID_WICPixelFormat24bppBGR);
  // Only the filler byte may be lost on the way from 32 to 24 bits.
  EXPECT_EQ(decoded[0].pixels, bgr.pixels);
}

}  // namespace
