// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The encoder: every format it writes survives our decoder and Pillow's,
// with palette, resolution and profile; negotiation; banded writing.
#include <gtest/gtest.h>

#include <random>

#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/codecs/bmp/rgba_reference.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Random pixels (indices below the palette's size), the bits past each
// row's last pixel zero, as a decoder hands them back.
Image RandomImage(const GUID& format, UINT width, UINT height, UINT colors = 0) {
  // Seeded from the size alone, so a repeated call with the same arguments gives the same image
  // and a failure can be reproduced.
  std::mt19937 random(width * 131 + height);
  Image image;
  image.format = format;
  image.width = width;
  image.height = height;
  // The two resolutions differ so that swapped axes would show.
  image.dpiX = 72;
  image.dpiY = 150;
  // Alpha is forced to opaque because palettes come back from the decoder that way, and the round
  // trip compares whole entries.
  for (UINT i = 0; i < colors; ++i) image.palette.push_back(0xFF000000u | (random() & 0xFFFFFF));
  const UINT bits = FindPixelFormat(format)->bitsPerPixel;
  const UINT stride = image.stride();
  // The zero fill matters for indexed rows: pixels are or-ed in below, and the unused bits at a
  // row's end must stay clear to compare equal.
  image.pixels.assign(static_cast<size_t>(stride) * height, 0);
  for (UINT y = 0; y < height; ++y) {
    BYTE* row = image.pixels.data() + static_cast<size_t>(y) * stride;
    if (colors) {
      for (UINT x = 0; x < width; ++x) {
        const UINT bit = x * bits;
        // Packs from the high bits down. At 4 bits, pixel 0 shifts by 4 and pixel 1 by 0, sharing
        // a byte; at 1 bit, pixel 3 shifts by 4. The remainder keeps each index inside the
        // palette.
        row[bit / 8] |= static_cast<BYTE>((random() % colors) << (8 - bits - bit % 8));
      }
    } else {
      // This also randomises the spare top bit of 16bppBGR555 pixels, which the exact round trip
      // expects back unchanged.
      for (UINT i = 0; i < stride; ++i) row[i] = static_cast<BYTE>(random());
    }
  }
  return image;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failure the
// caller goes on with whatever bytes there are.
std::vector<uint8_t> Encode(const Image& image) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodeImages(CreateBmpEncoder, {image}, {}, &bytes), S_OK);
  return bytes;
}

// With no frames it returns an empty image, so the caller's comparisons fail instead of indexing
// an empty vector.
Image Decode(const std::vector<uint8_t>& bytes) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateBmpDecoder, bytes, &frames), S_OK);
  return frames.empty() ? Image{} : frames[0];
}

struct WrittenFormat {
  const char* name;
  GUID format;
  UINT colors;    // palette size for indexed formats
  int tolerance;  // against Pillow: 5 and 6-bit fields scale either way
};
// gtest finds this by its name and signature and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const WrittenFormat& w, std::ostream* os) { *os << w.name; }

// Pairs a format with a width. Both tests build their image through Source, so the pixels checked
// against Pillow are the ones checked against our own decoder.
class BmpWrites : public ::testing::TestWithParam<std::tuple<WrittenFormat, UINT>> {
 protected:
  Image Source() const {
    const auto& [w, width] = GetParam();
    return RandomImage(w.format, width, 5, w.colors);
  }
};

TEST_P(BmpWrites, RoundTripsExactly) {
  const Image source = Source();
  const Image back = Decode(Encode(source));
  EXPECT_EQ(back.format, source.format);
  EXPECT_EQ(back.width, source.width);
  EXPECT_EQ(back.height, source.height);
  EXPECT_EQ(back.palette, source.palette);
  EXPECT_EQ(back.pixels, source.pixels);
  // Pixels per metre are whole numbers: 72 dpi comes back as 72.009.
  EXPECT_NEAR(back.dpiX, 72, 0.02);
  // 150 dpi is 5905.5 pixels per metre; rounding to 5906 gives 150.012, inside the tolerance.
  EXPECT_NEAR(back.dpiY, 150, 0.02);
}

TEST_P(BmpWrites, PillowReadsTheSamePixels) {
  if (!HavePillow()) GTEST_SKIP() << "no /usr/bin/python3 with Pillow";
  const Image source = Source();
  TempDir dir;
  // Pillow runs in a separate Python process, so the encoded bytes have to reach it as a file.
  WriteFileBytes(dir / "out.bmp", Encode(source));
  const std::optional<Rgba> pillow = PillowRgba(dir / "out.bmp");
  ASSERT_TRUE(pillow) << "Pillow refused our file";
  // Both sides are expanded to RGBA first, so indexed and 16-bit sources are compared by colour
  // and not by stored bytes.
  EXPECT_EQ(FirstDifference(ToRgba(source), *pillow, std::get<0>(GetParam()).tolerance), "");
}

// The 4-bit case has 5 colours out of a possible 16, so the palette's true length has to survive,
// not just the entries in use.
const WrittenFormat kWritten[] = {
    {"1bppIndexed", GUID_WICPixelFormat1bppIndexed, 2, 0},
    {"4bppIndexed_5_colors", GUID_WICPixelFormat4bppIndexed, 5, 0},
    {"8bppIndexed", GUID_WICPixelFormat8bppIndexed, 256, 0},
    {"16bppBGR555", GUID_WICPixelFormat16bppBGR555, 0, 1},
    {"16bppBGR565", GUID_WICPixelFormat16bppBGR565, 0, 1},
    {"24bppBGR", GUID_WICPixelFormat24bppBGR, 0, 0},
    {"32bppBGRA", GUID_WICPixelFormat32bppBGRA, 0, 0},
};

// BMP rows are padded to 4 bytes, and these widths vary the padding: at 24 bits they take 3, 9 and
// 39 bytes and need 1, 3 and 1 more. At 1 bit, 13 pixels leave 3 unused bits in the second byte.
INSTANTIATE_TEST_SUITE_P(Formats, BmpWrites,
                         ::testing::Combine(::testing::ValuesIn(kWritten), ::testing::Values(1u, 3u, 13u)),
                         [](const auto& info) {
                           return CaseName(std::string(std::get<0>(info.param).name) + "_width_" +
                                           std::to_string(std::get<1>(info.param)));
                         });

TEST(BmpEncoder, ProfileTravelsInAV5Header) {
  for (const GUID& format : {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppBGR}) {
    // Runs with and without a palette, since the palette sits between the header and the pixels
    // and shifts where the pixels start.
    Image source = RandomImage(format, 7, 3, format == GUID_WICPixelFormat8bppIndexed ? 9 : 0);
    // 301 is not a multiple of 4, so a profile length rounded up for alignment would fail the
    // comparison.
    source.profiles = {IccProfile(301, 0x5A)};
    const std::vector<uint8_t> bytes = Encode(source);
    // The header size follows the 14-byte file header, low byte first; 124 is the size of a V5
    // header.
    EXPECT_EQ(bytes[14], 124) << "header size";
    const Image back = Decode(bytes);
    EXPECT_EQ(back.profiles, source.profiles);
    EXPECT_EQ(back.pixels, source.pixels);
  }
}

// What SetPixelFormat answers for what is asked.
struct Negotiation {
  const char* name;
  GUID requested;
  GUID written;
};
void PrintTo(const Negotiation& n, std::ostream* os) { *os << n.name; }

class BmpNegotiates : public ::testing::TestWithParam<Negotiation> {};

TEST_P(BmpNegotiates, ToTheNearestFormatItWrites) {
  GUID format{};
  // An unsupported request is not an error: the call succeeds and hands back the substitute
  // format.
  ASSERT_EQ(NegotiateFormat(CreateBmpEncoder, GetParam().requested, &format), S_OK);
  EXPECT_EQ(format, GetParam().written);
}

// Grays and 2-bit indices go to an indexed format, with 8 bits as the ceiling for 16-bit gray.
// Formats with alpha go to 32bppBGRA, and the remaining colour formats, CMYK and DontCare to
// 24bppBGR.
const Negotiation kNegotiations[] = {
    {"2bppIndexed_widens", GUID_WICPixelFormat2bppIndexed, GUID_WICPixelFormat4bppIndexed},
    {"BlackWhite", GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat1bppIndexed},
    {"4bppGray", GUID_WICPixelFormat4bppGray, GUID_WICPixelFormat4bppIndexed},
    {"16bppGray", GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat8bppIndexed},
    {"16bppBGRA5551_keeps_alpha", GUID_WICPixelFormat16bppBGRA5551, GUID_WICPixelFormat32bppBGRA},
    {"24bppRGB", GUID_WICPixelFormat24bppRGB, GUID_WICPixelFormat24bppBGR},
    {"32bppBGR_drops_padding", GUID_WICPixelFormat32bppBGR, GUID_WICPixelFormat24bppBGR},
    {"32bppPBGRA", GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat32bppBGRA},
    {"48bppRGB", GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat24bppBGR},
    {"64bppRGBA", GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat32bppBGRA},
    {"128bppRGBAFloat", GUID_WICPixelFormat128bppRGBAFloat, GUID_WICPixelFormat32bppBGRA},
    {"32bppCMYK", GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat24bppBGR},
    {"DontCare", GUID_WICPixelFormatDontCare, GUID_WICPixelFormat24bppBGR},
};

INSTANTIATE_TEST_SUITE_P(Requests, BmpNegotiates, ::testing::ValuesIn(kNegotiations),
                         [](const auto& info) { return CaseName(info.param.name); });

// Writes a source through WriteSource, letting the frame pick the format.
Image ThroughWriteSource(const GUID& format, UINT width, UINT height, const std::vector<BYTE>& pixels) {
  // The rows are packed without padding, so the pixels passed in must be exactly stride times
  // height.
  const UINT stride = RowBytes(*FindPixelFormat(format), width);
  ComPtr<IWICBitmap> bitmap;
  EXPECT_EQ(CreateBitmapFromMemory(width, height, format, stride, static_cast<UINT>(pixels.size()),
                                   pixels.data(), bitmap.put()),
            S_OK);
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  EXPECT_EQ(OpenEncoder(CreateBmpEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  EXPECT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
  EXPECT_EQ(frame->Initialize(bag.get()), S_OK);
  // Neither size nor pixel format was set on the frame, so WriteSource has to take both from the
  // bitmap.
  EXPECT_EQ(frame->WriteSource(bitmap.get(), nullptr), S_OK);
  // The frame is committed before the encoder, and the stream is decoded only after both, when the
  // file is complete.
  EXPECT_EQ(frame->Commit(), S_OK);
  EXPECT_EQ(encoder->Commit(), S_OK);
  return Decode(stream->bytes());
}

TEST(BmpEncoder, GrayIsWrittenOverAGrayRamp) {
  std::vector<BYTE> gray(3 * 256);
  // 7 shares no factor with 256, so each 256-pixel row holds every gray level once, in scrambled
  // order.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<BYTE>(i * 7);
  const Image back = ThroughWriteSource(GUID_WICPixelFormat8bppGray, 256, 3, gray);
  ASSERT_EQ(back.format, GUID_WICPixelFormat8bppIndexed);
  ASSERT_EQ(back.palette.size(), 256u);
  // Entry i must be gray i. Only then do the stored indices equal the original gray values, which
  // the byte comparison below relies on.
  for (UINT i = 0; i < 256; ++i) EXPECT_EQ(back.palette[i], 0xFF000000u | i << 16 | i << 8 | i);
  EXPECT_EQ(back.pixels, gray);
}

TEST(BmpEncoder, PaddingByteIsDroppedFromBgr) {
  // The 99s sit in the padding bytes; finding one in the output would mean that padding was
  // written as colour.
  const std::vector<BYTE> bgrx = {1, 2, 3, 99, 4, 5, 6, 99};
  const Image back = ThroughWriteSource(GUID_WICPixelFormat32bppBGR, 2, 1, bgrx);
  EXPECT_EQ(back.format, GUID_WICPixelFormat24bppBGR);
  EXPECT_EQ(back.pixels, (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
}

// Rows handed over one at a time land where one call would have put them.
TEST(BmpEncoder, RowByRowWritesTheSameFile) {
  const Image image = RandomImage(GUID_WICPixelFormat24bppBGR, 9, 6);
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateBmpEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  // No property bag is requested and Initialize gets null, so the frame runs on its defaults, like
  // Encode with its empty settings.
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  ASSERT_EQ(frame->SetSize(image.width, image.height), S_OK);
  // Needed for the byte-for-byte comparison at the end: the resolution is stored in the header,
  // and Encode is given the same image.
  ASSERT_EQ(frame->SetResolution(image.dpiX, image.dpiY), S_OK);
  // SetPixelFormat writes its answer through the pointer, so it gets a copy and the const image
  // stays as it was.
  GUID format = image.format;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  for (UINT y = 0; y < image.height; ++y) {
    ASSERT_EQ(frame->WritePixels(1, image.stride(), image.stride(), image.pixels.data() + y * image.stride()),
              S_OK);
  }
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(encoder->Commit(), S_OK);
  EXPECT_EQ(stream->bytes(), Encode(image));
}

// A row longer than one write's worth of bytes is written a row at a time.
TEST(BmpEncoder, RowsWiderThanAWriteRoundTrip) {
  // One row is 400,001 * 3 = 1,200,003 bytes, which padding brings to 1,200,004.
  const Image image = RandomImage(GUID_WICPixelFormat24bppBGR, 400001, 3);
  EXPECT_EQ(Decode(Encode(image)).pixels, image.pixels);
}

TEST(BmpEncoder, FileStartsWhereTheStreamStood) {
  const Image image = RandomImage(GUID_WICPixelFormat16bppBGR565, 5, 4);
  ComPtr<IWICBitmapEncoder> encoder;
  ASSERT_EQ(CreateBmpEncoder(encoder.put()), S_OK);
  ComPtr<MemoryStream> stream = MemoryStream::Create({'p', 'r', 'e'});
  // Moves past the three bytes already there, so the BMP begins at offset 3 of the stream. Offsets
  // in its header must still count from the start of the BMP, or the pixels would be read three
  // bytes off.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ASSERT_EQ(StartFrame(encoder.get(), image.width, image.height, image.format, &frame), S_OK);
  ASSERT_EQ(frame->WritePixels(image.height, image.stride(), static_cast<UINT>(image.pixels.size()),
                               image.pixels.data()),
            S_OK);
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(encoder->Commit(), S_OK);
  // The decoder, too, reads from where the stream stands.
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreateBmpDecoder(decoder.put()), S_OK);
  // Back to the first byte of the BMP; left at the end after encoding, the stream would give the
  // decoder nothing to read.
  ASSERT_EQ(stream->Seek(3, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  ComPtr<IWICBitmapFrameDecode> decoded;
  ASSERT_EQ(decoder->GetFrame(0, decoded.put()), S_OK);
  Image back;
  ASSERT_EQ(ReadImage(decoded.get(), &back), S_OK);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(BmpEncoder, IndexedWithoutPaletteIsRefused) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateBmpEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  // Starting the frame succeeds without a palette, since one could still be set afterwards. The
  // refusal is due only when pixels arrive, because the palette is stored ahead of them.
  ASSERT_EQ(StartFrame(encoder.get(), 2, 1, GUID_WICPixelFormat8bppIndexed, &frame), S_OK);
  const BYTE row[2] = {0, 1};
  EXPECT_EQ(frame->WritePixels(1, 2, 2, row), WINCODEC_ERR_PALETTEUNAVAILABLE);
}

}  // namespace
}  // namespace vexmora::test
