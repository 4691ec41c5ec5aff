// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/pixels/bitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// The seed drives everything, so equal arguments give equal images. The palette multiplier is odd,
// so products masked to 24 bits differ for consecutive i and no two entries share a colour; all
// are opaque. colors must be 1 to 256: zero would divide by zero below, and a larger count would
// not fit the BYTE index.
Image Indexed(UINT width, UINT height, UINT colors, uint32_t seed) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat8bppIndexed;
  for (UINT i = 0; i < colors; ++i) {
    image.palette.push_back(0xFF000000u | ((i + seed) * 0x9E3779u & 0xFFFFFF));
  }
  for (UINT i = 0; i < width * height; ++i) {
    seed = seed * 1664525 + 1013904223;
    image.pixels.push_back(static_cast<BYTE>((seed >> 16) % colors));
  }
  return image;
}

// The decoded table is padded to a power of two; the stored colours lead it.
void ExpectPaletteStartsWith(const std::vector<WICColor>& decoded, const std::vector<WICColor>& stored) {
  // The size check must come first, as the range below would run past the end of a shorter decoded
  // table. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(decoded.size(), stored.size());
  EXPECT_EQ(std::vector<WICColor>(decoded.begin(), decoded.begin() + stored.size()), stored);
}

TEST(GifEncodeTest, IndexedFramesRoundTripExactly) {
  Image first = Indexed(37, 23, 200, 1);
  // Only the alpha byte is cleared; entry 5 keeps its colour bits, which matters when the drawn
  // frame is compared below.
  first.palette[5] &= 0x00FFFFFF;              // transparent
  const Image second = Indexed(41, 29, 7, 2);  // its own table, and larger than the first
  EncodeSettings settings;
  settings.containerPalette = true;
  Bytes gif;
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreateGifEncoder, CreateGifDecoder, {first, second}, settings, &decoded, 0, &gif),
            S_OK);
  ASSERT_EQ(decoded.size(), 2u);
  // The second frame covers the screen: it comes back as stored.
  EXPECT_EQ(decoded[1].width, second.width);
  EXPECT_EQ(decoded[1].height, second.height);
  EXPECT_EQ(decoded[1].pixels, second.pixels);
  ExpectPaletteStartsWith(decoded[1].palette, second.palette);
  // The first lies on the larger screen, the rest of which stays clear.
  ASSERT_EQ(decoded[0].format, GUID_WICPixelFormat32bppBGRA);
  ASSERT_EQ(decoded[0].width, 41u);
  ASSERT_EQ(decoded[0].height, 29u);
  for (UINT y = 0; y < 29; ++y) {
    for (UINT x = 0; x < 41; ++x) {
      WICColor expected = 0;
      if (x < first.width && y < first.height) {
        expected = first.palette[first.pixels[y * first.width + x]];
        // A clear pixel on the drawn screen is four zero bytes, so the colour bits left in entry 5
        // are dropped from the expectation.
        if (expected >> 24 == 0) expected = 0;
      }
      WICColor shown = 0;
      // A WICColor is 0xAARRGGBB, which lies in little-endian memory as B, G, R, A, so four BGRA
      // bytes copy straight into one.
      std::memcpy(&shown, &decoded[0].pixels[(y * 41 + x) * 4], 4);
      ASSERT_EQ(shown, expected) << x << "," << y;
    }
  }
  // The logical screen holds both frames.
  EXPECT_EQ(gif[6] | gif[7] << 8, 41);
  // Sizes are stored low byte first: 29 | 0 << 8 is 29, the taller frame's height.
  EXPECT_EQ(gif[8] | gif[9] << 8, 29);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateGifDecoder, gif, &decoder), S_OK);
  ComPtr<IWICPalette> global;
  ASSERT_EQ(CreatePalette(global.put()), S_OK);
  ASSERT_EQ(decoder->CopyPalette(global.get()), S_OK);
  // Comparison stops after entries 0 to 4, just ahead of entry 5, whose alpha was cleared.
  ExpectPaletteStartsWith(PaletteColors(global.get()), {first.palette.begin(), first.palette.begin() + 5});
}

TEST(GifEncodeTest, ColorPixelsOfFewColorsArriveExactlyThroughWriteSource) {
  std::vector<BYTE> bgr;
  // 493 pixels cycle through 150 colours, few enough for one table of 256. The third byte wraps,
  // as v = 100 gives 300 - 256 = 44, but v itself keeps the colours distinct.
  for (UINT i = 0; i < 29 * 17; ++i) {
    const BYTE v = static_cast<BYTE>(i % 150);
    bgr.insert(bgr.end(), {v, BYTE(255 - v), BYTE(v * 3)});
  }
  ComPtr<IWICBitmap> source;
  // The stride is exactly 29 * 3 = 87 bytes with no row padding, so pixel i starts at bgr[3 * i]
  // in the comparison below.
  ASSERT_EQ(CreateBitmapFromMemory(29, 17, GUID_WICPixelFormat24bppBGR, 29 * 3, static_cast<UINT>(bgr.size()),
                                   bgr.data(), source.put()),
            S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeSource(CreateGifEncoder, source.get(), &bytes), S_OK);

  std::vector<Image> decoded;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, bytes, &decoded), S_OK);
  const Image& image = decoded[0];
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // at() throws on an index beyond the palette instead of reading past it. The colour's low byte
    // is blue, matching the source's B, G, R order.
    const WICColor c = image.palette.at(image.pixels[i]);
    ASSERT_EQ((c & 0xFF), bgr[3 * i]) << i;
    ASSERT_EQ((c >> 8 & 0xFF), bgr[3 * i + 1]) << i;
    ASSERT_EQ((c >> 16 & 0xFF), bgr[3 * i + 2]) << i;
  }
}

struct RefusalCase {
  const char* name;
  Image image;
  HRESULT expected;
};

class GifRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The exact code is compared, as returned by EncodeImages for the whole encode; which encoder call
// refused is not checked.
TEST_P(GifRefusalTest, FrameIsRefused) {
  Bytes gif;
  EXPECT_EQ(EncodeImages(CreateGifEncoder, {GetParam().image}, {}, &gif), GetParam().expected);
}

Image WithIndexPastTheTable() {
  Image image = Indexed(8, 8, 4, 3);
  // Four colours allow indices 0 to 3, so 4 is the smallest bad one. Pixel 20 is in row 2, column
  // 4, after valid rows.
  image.pixels[20] = 4;
  return image;
}

Image WithoutPalette() {
  Image image = Indexed(8, 8, 4, 3);
  image.palette.clear();
  return image;
}

// A width of 65536 is one more than GIF's 16-bit field can hold; the height and palette of that
// case are valid.
INSTANTIATE_TEST_SUITE_P(
    Frames, GifRefusalTest,
    ::testing::Values(RefusalCase{"index_past_the_table", WithIndexPastTheTable(), E_INVALIDARG},
                      RefusalCase{"no_palette", WithoutPalette(), WINCODEC_ERR_PALETTEUNAVAILABLE},
                      RefusalCase{"wider_than_gif_holds", Indexed(65536, 1, 2, 4),
                                  WINCODEC_ERR_IMAGESIZEOUTOFRANGE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifEncodeTest, AFrameAbandonedPartWayLeavesNothingToCommit) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateGifEncoder, &encoder, &stream), S_OK);
  // Committing with no frame fails, yet the encoder must still accept the frame started next.
  EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_FRAMEMISSING);
  const Image image = Indexed(8, 8, 4, 5);
  {
    // The scope releases the frame after 3 of its 8 rows, without a Commit on it. The 24 bytes are
    // 3 rows of stride 8.
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(StartFrame(encoder.get(), 8, 8, GUID_WICPixelFormat8bppIndexed, &frame), S_OK);
    ComPtr<IWICPalette> palette;
    ASSERT_EQ(CreatePalette(palette.put()), S_OK);
    ASSERT_EQ(palette->InitializeCustom(image.palette.data(), 4), S_OK);
    ASSERT_EQ(frame->SetPalette(palette.get()), S_OK);
    ASSERT_EQ(frame->WritePixels(3, 8, 24, image.pixels.data()), S_OK);
  }
  ComPtr<IWICBitmapFrameEncode> next;
  EXPECT_EQ(encoder->CreateNewFrame(next.put(), nullptr), WINCODEC_ERR_WRONGSTATE);
  EXPECT_FALSE(stream->committed());
  // Any failure code will do here. The stream is checked before and after, so neither dropping the
  // frame nor this failed Commit may commit it.
  EXPECT_TRUE(FAILED(encoder->Commit()));
  EXPECT_FALSE(stream->committed());
}

TEST(GifEncodeTest, EveryFormatNegotiatesTo8bppIndexed) {
  ComPtr<IWICBitmapEncoder> encoder;
  ASSERT_EQ(OpenEncoder(CreateGifEncoder, &encoder), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  for (const GUID& requested : {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat32bppBGRA,
                                GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat128bppRGBAFloat}) {
    // SetPixelFormat writes its answer over its argument, so each request needs its own copy. One
    // frame is asked four times, so an earlier answer must not block a later request.
    GUID format = requested;
    ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
    EXPECT_EQ(format, GUID_WICPixelFormat8bppIndexed);
  }
}

TEST(GifEncodeTest, OffersNoOptions) {
  Bytes gif;
  EXPECT_EQ(
      EncodeImages(CreateGifEncoder, {Indexed(4, 4, 2, 6)}, {{FloatOption(L"ImageQuality", 0.5f)}}, &gif),
      WINCODEC_ERR_PROPERTYNOTSUPPORTED);
}

}  // namespace
