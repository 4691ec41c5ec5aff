// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Transparency through the engine and the real imaging layer: every kind of
// source alpha into every output format, lossless. Formats that hold alpha
// keep every pixel's; JPEG flattens it, and the frame's report says so.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "engine/wic_transcoder.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/factory.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Makes one 5 by 3 picture with the same clear pixels in five ways, converts each into six formats
// and compares source and output after decoding both to BGRA. The alpha expected comes from the
// kClear table, while the colours expected come from the decoded source, so each source is its own
// reference. A second table gives a single pixel a chosen alpha level and checks only what the
// transcoder reports. The PNG and GIF encoders make three of the sources; the two with a tRNS
// colour are put together by hand with zlib.
constexpr UINT kWidth = 5;
constexpr UINT kHeight = 3;
// Which pixels are transparent in every source.
constexpr bool kClear[kHeight][kWidth] = {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}, {1, 1, 0, 0, 0}};
// WICColor is 0xAARRGGBB, so these are opaque red, green, blue and gray; the gray is the entry for
// clear pixels.
constexpr WICColor kColors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF505050};

// Index 3 is clear wherever kClear says, the others cycle.
BYTE IndexAt(UINT x, UINT y) { return kClear[y][x] ? 3 : static_cast<BYTE>((x + y) % 3); }

// The pixels are palette indices, one byte each: (0,0) holds 0, (1,1) holds 2 and the clear (3,0)
// holds 3.
Image Indexed() {
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.format = GUID_WICPixelFormat8bppIndexed;
  image.palette.assign(std::begin(kColors), std::end(kColors));
  // The same gray with alpha 0, which makes the entry transparent.
  image.palette[3] = 0x00505050;
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) image.pixels.push_back(IndexAt(x, y));
  }
  return image;
}

// Built from Indexed(), so both sources show the same picture.
Image Bgra() {
  Image image = Indexed();
  image.format = GUID_WICPixelFormat32bppBGRA;
  std::vector<BYTE> pixels;
  for (BYTE index : image.pixels) {
    // Clear pixels become all zero and lose the palette's gray; the test compares no colour under
    // a clear pixel.
    const WICColor c = index == 3 ? 0x00000000 : image.palette[index];
    // Lowest byte first gives B, G, R, A: red 0xFFFF0000 becomes 00 00 FF FF.
    pixels.insert(pixels.end(), {BYTE(c), BYTE(c >> 8), BYTE(c >> 16), BYTE(c >> 24)});
  }
  // Replaced only after the loop, which still reads the old pixels as indices.
  image.pixels = pixels;
  image.palette.clear();
  return image;
}

// PNG stores its integers with the high byte first: the width 5 becomes 00 00 00 05.
void PutBe32(Bytes* out, uint32_t v) {
  out->insert(out->end(), {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)});
}

// The length counts the data alone, while the CRC covers type and data: IHDR has length 13 and a
// CRC over 17 bytes.
void PutChunk(Bytes* png, const char* type, const Bytes& data) {
  PutBe32(png, static_cast<uint32_t>(data.size()));
  // Takes exactly four characters, without the string's closing null.
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  PutBe32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A gray (colour type 0) or RGB (2) PNG of 8-bit samples whose clear pixels
// are the tRNS chunk's colour.
Bytes TransparentColorPng(int colorType) {
  // Visible samples are 40 * (x + y), multiples of 40 from 0 to 240. 77 is not among them, so no
  // visible pixel turns clear by matching the key.
  const BYTE key = 77;
  Bytes raw;
  for (UINT y = 0; y < kHeight; ++y) {
    // Each PNG row starts with its filter type, 0 for none. The gray image thus has 3 * (1 + 5) =
    // 18 raw bytes and the RGB one 3 * (1 + 15) = 48.
    raw.push_back(0);
    for (UINT x = 0; x < kWidth; ++x) {
      const BYTE v = kClear[y][x] ? key : static_cast<BYTE>(40 * (x + y));
      raw.insert(raw.end(), colorType == 0 ? 1 : 3, v);
    }
  }
  // Room for the worst case; compress() then sets size to the length it wrote, and the buffer is
  // cut to that.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  PutBe32(&header, kWidth);
  PutBe32(&header, kHeight);
  // Bit depth, colour type, then compression, filter and interlace methods, all 0.
  header.insert(header.end(), {8, static_cast<BYTE>(colorType), 0, 0, 0});
  PutChunk(&png, "IHDR", header);
  // tRNS has two bytes for each sample even at 8 bits, so 77 is written as 0, 77. The chunk has to
  // stand before IDAT.
  PutChunk(&png, "tRNS", colorType == 0 ? Bytes{0, key} : Bytes{0, key, 0, key, 0, key});
  PutChunk(&png, "IDAT", packed);
  PutChunk(&png, "IEND", {});
  return png;
}

struct Source {
  const char* name;
  const char* extension;
  // A function and not the bytes, so a source is encoded inside the test that uses it and a
  // failure counts against that test.
  Bytes (*make)();
};

// A failed encoding is recorded but does not stop the test; the caller gets whatever bytes there
// are.
Bytes Encoded(EncoderFactory create, const Image& image) {
  Bytes bytes;
  EXPECT_EQ(EncodeImages(create, {image}, {}, &bytes), S_OK);
  return bytes;
}

const Source kSources[] = {
    {"alpha_channel", "png", [] { return Encoded(CreatePngEncoder, Bgra()); }},
    {"palette_trns", "png", [] { return Encoded(CreatePngEncoder, Indexed()); }},
    {"gif_transparent_index", "gif", [] { return Encoded(CreateGifEncoder, Indexed()); }},
    {"gray_trns", "png", [] { return TransparentColorPng(0); }},
    {"rgb_trns", "png", [] { return TransparentColorPng(2); }},
};

struct Target {
  const char* extension;
  bool keepsAlpha;
};

const Target kTargets[] = {{"tif", true}, {"hdp", true}, {"png", true},
                           {"bmp", true}, {"gif", true}, {"jpg", false}};

using AlphaCase = std::tuple<Source, Target>;

class AlphaTranscode : public ::testing::TestWithParam<AlphaCase> {};

// The output as non-premultiplied BGRA.
Image DecodeBgra(IWICImagingFactory* factory, const fs::path& file) {
  // Stays empty when a step below fails, so callers check the size of the pixels before they index
  // them.
  Image image;
  ComPtr<IWICBitmapDecoder> decoder;
  factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                     WICDecodeMetadataCacheOnDemand, decoder.put());
  ComPtr<IWICBitmapFrameDecode> frame;
  if (decoder) decoder->GetFrame(0, frame.put());
  ComPtr<IWICFormatConverter> converter;
  if (frame && SUCCEEDED(CreateFormatConverter(converter.put())) &&
      SUCCEEDED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                      nullptr, 0, WICBitmapPaletteTypeCustom))) {
    EXPECT_EQ(ReadImage(converter.get(), &image), S_OK);
  }
  return image;
}

TEST_P(AlphaTranscode, KeepsTransparencyOrSaysItWasFlattened) {
  const auto& [source, target] = GetParam();
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  const TempDir dir;
  const fs::path input = dir / (std::string("in.") + source.extension);
  const fs::path output = dir / (std::string("out.") + target.extension);
  WriteFileBytes(input, source.make());
  const Image original = DecodeBgra(factory.get(), input);
  // 5 * 3 * 4 = 60 bytes; without this check the loop below could read past the end.
  ASSERT_EQ(original.pixels.size(), size_t{kWidth} * kHeight * 4);

  CWicTranscoder transcoder;
  transcoder.SetLossless(true);
  ASSERT_TRUE(transcoder.TranscodeFile(factory, input.wstring().c_str(), output.wstring().c_str()));
  // One flattened frame is enough.
  const bool flattened = std::any_of(transcoder.GetHdrReports().begin(), transcoder.GetHdrReports().end(),
                                     [](const HdrFrameReport& r) { return r.alphaFlattened; });
  EXPECT_EQ(flattened, !target.keepsAlpha);

  const Image converted = DecodeBgra(factory.get(), output);
  ASSERT_EQ(converted.pixels.size(), original.pixels.size());
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) {
      // Four bytes a pixel: (3,0) starts at 12 and has its alpha at 15.
      const size_t at = (size_t{y} * kWidth + x) * 4;
      // JPEG has to give 255 even where the source is clear.
      const BYTE expectedAlpha = target.keepsAlpha && kClear[y][x] ? 0 : 255;
      EXPECT_EQ(converted.pixels[at + 3], expectedAlpha) << x << "," << y;
      // Lossless outputs keep the colour of every pixel that shows.
      if (target.keepsAlpha && !kClear[y][x]) {
        // Only the three colour bytes; the alpha was checked above.
        EXPECT_EQ(Bytes(&converted.pixels[at], &converted.pixels[at] + 3),
                  Bytes(&original.pixels[at], &original.pixels[at] + 3))
            << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EverySourceIntoEveryFormat, AlphaTranscode,
                         ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kTargets)),
                         [](const auto& info) {
                           // Gives names such as gray_trns_to_jpg. They must be unique and hold
                           // only letters, digits and underscores.
                           return std::string(std::get<0>(info.param).name) + "_to_" +
                                  std::get<1>(info.param).extension;
                         });

struct PartialCase {
  const char* name;
  BYTE level;  // of one pixel; the others as Bgra() makes them
  const char* extension;
  // Whether a frame's report must say that partial alpha became opaque.
  bool madeOpaque;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PartialCase; without it a failure would print the struct's raw bytes.
void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialAlphaTranscode : public ::testing::TestWithParam<PartialCase> {};

// GIF holds clear and opaque pixels only: levels between are reported.
TEST_P(PartialAlphaTranscode, LevelsBetweenClearAndOpaqueAreReportedWhereTheyBecomeOpaque) {
  const PartialCase& c = GetParam();
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  const TempDir dir;
  Image image = Bgra();
  // Pixel (0,0) is opaque in Bgra(), so 128 makes it the only partial level and 255 changes
  // nothing.
  image.pixels[3] = c.level;  // the first pixel's alpha
  const fs::path input = dir / "in.png";
  const fs::path output = dir / (std::string("out.") + c.extension);
  WriteFileBytes(input, Encoded(CreatePngEncoder, image));
  CWicTranscoder transcoder;
  transcoder.SetLossless(true);
  ASSERT_TRUE(transcoder.TranscodeFile(factory, input.wstring().c_str(), output.wstring().c_str()));
  const auto& reports = transcoder.GetHdrReports();
  // The picture's clear pixels are there in every case, so opaque_to_gif also shows that alpha 0
  // is not reported as partial.
  EXPECT_EQ(std::any_of(reports.begin(), reports.end(),
                        [](const HdrFrameReport& r) { return r.partialAlphaOpaque; }),
            c.madeOpaque);
}

INSTANTIATE_TEST_SUITE_P(Levels, PartialAlphaTranscode,
                         ::testing::Values(PartialCase{"half_to_gif", 128, "gif", true},
                                           PartialCase{"half_to_png", 128, "png", false},
                                           PartialCase{"half_to_tif", 128, "tif", false},
                                           PartialCase{"opaque_to_gif", 255, "gif", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexmora::test
