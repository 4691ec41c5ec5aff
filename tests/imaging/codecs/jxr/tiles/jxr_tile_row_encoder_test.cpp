// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Tile rows encoded apart and put together: the file is the one libjxr
// writes encoding the whole image, byte for byte, on one core or many.

#include "imaging/codecs/jxr/tiles/jxr_tile_row_encoder.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>

#include "imaging/codecs/jxr/jxr_memory_stream.h"
#include "imaging/codecs/jxr/tiles/jxr_coded_image.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

using jxr::EncodeSettings;
using jxr::kLibSuccess;

// The copy takes as many bytes as FormatId holds from the GUID's memory, so FormatId must be no
// larger than a GUID. Going through memcpy avoids reading the GUID through a pointer of another
// type.
jxr::FormatId IdOf(const GUID& guid) {
  jxr::FormatId id;
  std::memcpy(id.data(), &guid, id.size());
  return id;
}

// Noise over ramps everywhere, so every band codes and any pixel a tile
// row's encode reads across its edges changes its bits.
std::vector<uint8_t> Pixels(uint32_t rowBytes, uint32_t height, uint32_t seed) {
  // The standard fixes the sequence mt19937 gives for a seed, so a failing case meets the same
  // pixels on the next run.
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(size_t{rowBytes} * height);
  // The ramp is halved before up to 47 of noise is added: at x 30 and y 10 it is (10 + 10) / 2 =
  // 10, so the byte lands between 10 and 57. Larger sums wrap in the cast to a byte.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < rowBytes; ++x)
      pixels[size_t{y} * rowBytes + x] = static_cast<uint8_t>((x / 3 + y) / 2 + random() % 48);
  return pixels;
}

// The pixels come by value, so whatever an encoder does with the buffer it is handed, the caller's
// stay as they were for the next encode to be compared.
void EncodeWith(jxr::RowEncoder* encoder, std::vector<uint8_t> pixels, uint32_t rowBytes, uint32_t height) {
  for (uint32_t y = 0; y < height; y += 16) {
    const uint32_t lines = std::min<uint32_t>(16, height - y);
    EXPECT_EQ(encoder->WriteBand(pixels.data() + size_t{y} * rowBytes, lines, rowBytes, y + lines == height),
              kLibSuccess);
  }
  EXPECT_EQ(encoder->End(), kLibSuccess);
}

// Gives the reference bytes. The checks are EXPECT and a null test because googletest's ASSERT
// macros return without a value, which a function returning a vector cannot do. A failed Begin
// therefore gives back whatever the stream holds, and the size check in the test stops there.
std::vector<uint8_t> WholeImage(const EncodeSettings& settings, const std::vector<uint8_t>& pixels,
                                uint32_t rowBytes) {
  jxr::MemoryByteStream out;
  std::unique_ptr<jxr::BandEncoder> encoder;
  EXPECT_EQ(jxr::BandEncoder::Begin(settings, &out, nullptr, &encoder), kLibSuccess);
  if (encoder) EncodeWith(encoder.get(), pixels, rowBytes, settings.height);
  return out.bytes();
}

// Mirrors WholeImage with the same settings, bands and pixels, so a difference in the output comes
// from the encoder. The stream is declared before the encoder and so outlives it.
std::vector<uint8_t> EncodedApart(const EncodeSettings& settings, const std::vector<uint8_t>& pixels,
                                  uint32_t rowBytes) {
  jxr::MemoryByteStream out;
  std::unique_ptr<jxr::TileRowEncoder> encoder;
  EXPECT_EQ(jxr::TileRowEncoder::Begin(settings, &out, &encoder), kLibSuccess);
  if (encoder) EncodeWith(encoder.get(), pixels, rowBytes, settings.height);
  return out.bytes();
}

// Tile row heights count macroblock rows of 16 lines, and must add up to the height rounded up to
// whole macroblocks.
struct SpliceCase {
  const char* name;
  GUID format;
  uint32_t bitsPerPixel;
  uint32_t width, height;
  std::vector<uint32_t> tileRowHeights;
  bool lossless = false;
  jxr::ChromaSampling chroma = jxr::ChromaSampling::Full;
  jxr::Overlap overlap = jxr::Overlap::One;
};

// googletest builds test names from this, so each name must be unique in the suite and hold no
// spaces or punctuation.
std::string PrintName(const ::testing::TestParamInfo<SpliceCase>& info) { return info.param.name; }

class TileRowsPutTogether : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(TileRowsPutTogether, GiveTheWholeImagesFileOnAnyNumberOfCores) {
  const SpliceCase& c = GetParam();
  EncodeSettings settings;
  settings.format = IdOf(c.format);
  settings.width = c.width;
  settings.height = c.height;
  settings.lossless = c.lossless;
  settings.quantizers = {40, 44, 46, 60, 64, 66};
  settings.chroma = c.chroma;
  settings.overlap = c.overlap;
  settings.tileRowHeights = c.tileRowHeights;
  // Orientation, resolution and a 600 byte profile go through both encoders, so the comparison
  // covers what is written around the coded pixels too.
  settings.orientation = 3;
  settings.dpiX = 300;
  settings.iccProfile.assign(600, 0x5A);
  ASSERT_TRUE(jxr::TileRowEncoder::Suits(settings));
  // Bits are rounded up to whole bytes: 200 pixels of 24 bits are 4800 bits, (4800 + 7) / 8 = 600
  // bytes. The rows have no other padding, so this is also the stride.
  const uint32_t rowBytes = (c.bitsPerPixel * c.width + 7) / 8;
  const std::vector<uint8_t> pixels = Pixels(rowBytes, c.height, c.width);

  const std::vector<uint8_t> whole = WholeImage(settings, pixels, rowBytes);
  // Two empty outputs would compare equal, so the reference must hold something before the
  // comparison means anything.
  ASSERT_GT(whole.size(), 1000u);
  for (unsigned cores : {1u, 3u, 16u}) {
    SCOPED_TRACE(cores);
    CoreBudgetOf budget(cores);
    const std::vector<uint8_t> apart = EncodedApart(settings, pixels, rowBytes);
    // Sizes are compared first, where a mismatch prints two numbers. The contents are then
    // compared inside EXPECT_TRUE, which keeps a failure from dumping whole files into the log.
    ASSERT_EQ(apart.size(), whole.size());
    EXPECT_TRUE(apart == whole);
  }
}

// Fields left out keep the defaults of SpliceCase: lossy, full chroma, one level of overlap. In
// the first case 635 lines round up to 40 macroblock rows, which is 16 + 16 + 8.
INSTANTIATE_TEST_SUITE_P(
    Formats, TileRowsPutTogether,
    ::testing::Values(
        SpliceCase{"Bgr24", GUID_WICPixelFormat24bppBGR, 24, 200, 16 * 40 - 5, {16, 16, 8}},
        // 4:2:0 with two levels of overlap reaches furthest across a tile edge.
        SpliceCase{"Bgr24HalfChromaTwoLevels",
                   GUID_WICPixelFormat24bppBGR,
                   24,
                   200,
                   16 * 36,
                   {12, 12, 12},
                   false,
                   jxr::ChromaSampling::Half,
                   jxr::Overlap::Two},
        // The last tile row shorter than the rows its neighbour reads.
        SpliceCase{"Gray8ShortLastTile", GUID_WICPixelFormat8bppGray, 8, 96, 16 * 33 + 3, {16, 16, 2}},
        SpliceCase{"Rgb48Lossless", GUID_WICPixelFormat48bppRGB, 48, 64, 16 * 20, {4, 8, 8}, true},
        SpliceCase{"RgbFloat128", GUID_WICPixelFormat128bppRGBFloat, 128, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"RgbHalf48", GUID_WICPixelFormat48bppRGBHalf, 48, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"Gray16", GUID_WICPixelFormat16bppGray, 16, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"GrayFloat32", GUID_WICPixelFormat32bppGrayFloat, 32, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"RgbFixed48", GUID_WICPixelFormat48bppRGBFixedPoint, 48, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"RgbFixed96", GUID_WICPixelFormat96bppRGBFixedPoint, 96, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"Cmyk32", GUID_WICPixelFormat32bppCMYK, 32, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"Bgr565", GUID_WICPixelFormat16bppBGR565, 16, 48, 16 * 12, {4, 4, 4}},
        SpliceCase{"Bgr101010", GUID_WICPixelFormat32bppBGR101010, 32, 48, 16 * 12, {4, 4, 4}},
        // Over 255 macroblock rows: the whole image needs the long header.
        SpliceCase{
            "Bgr24LongHeader", GUID_WICPixelFormat24bppBGR, 24, 32, 16 * 300 + 7, {64, 64, 64, 64, 45}}),
    PrintName);

TEST(TileRowsApart, DoNotSuitOneTileRowOrAlpha) {
  EncodeSettings settings;
  settings.format = IdOf(GUID_WICPixelFormat24bppBGR);
  settings.width = settings.height = 64;
  EXPECT_FALSE(jxr::TileRowEncoder::Suits(settings));
  // Two tile rows of two macroblock rows cover the 64 lines: (2 + 2) * 16. With the format
  // unchanged, the split alone turns the answer to true.
  settings.tileRowHeights = {2, 2};
  EXPECT_TRUE(jxr::TileRowEncoder::Suits(settings));
  settings.format = IdOf(GUID_WICPixelFormat32bppBGRA);
  EXPECT_FALSE(jxr::TileRowEncoder::Suits(settings));
}

// A stream that refuses every write, as a full disk does.
class RefusingStream final : public jxr::ByteStream {
 public:
  bool Read(void*, size_t) override { return false; }
  bool Write(const void*, size_t) override { return false; }
  // Seeking and asking for the position succeed, so in an encode that just writes and seeks, the
  // failure can come from Write alone.
  bool SetPosition(size_t) override { return true; }
  bool GetPosition(size_t* position) override {
    *position = 0;
    return true;
  }
  bool AtEnd() override { return true; }
};

TEST(TileRowsApart, AFailedWriteFailsTheEncodeAndRowsOutOfOrderAreRefused) {
  EncodeSettings settings;
  settings.format = IdOf(GUID_WICPixelFormat8bppGray);
  settings.width = 64;
  settings.height = 96;
  settings.tileRowHeights = {3, 3};
  std::vector<uint8_t> pixels = Pixels(64, 96, 1);
  RefusingStream refusing;
  std::unique_ptr<jxr::TileRowEncoder> encoder;
  ASSERT_EQ(jxr::TileRowEncoder::Begin(settings, &refusing, &encoder), kLibSuccess);
  EXPECT_NE(encoder->WriteBand(pixels.data(), 8, 64, false), kLibSuccess);  // not whole macroblock rows
  EXPECT_NE(encoder->End(), kLibSuccess);                                   // rows missing
  // The two refused calls above must leave the encoder usable: it still takes all six bands from
  // the top. Each band sends the same 16 lines, since no output is looked at here.
  for (uint32_t y = 0; y < 96; y += 16)
    ASSERT_EQ(encoder->WriteBand(pixels.data(), 16, 64, y == 80), kLibSuccess);
  // The bands were all accepted, so the stream's failure has to be kept and handed back by End.
  EXPECT_EQ(encoder->End(), jxr::kLibFileIo);
}

// Given up partway, with tile rows waiting for rows that never come and
// others being encoded, the encoder ends them and frees what they held.
TEST(TileRowsApart, AnEncodeGivenUpPartwayEndsWithoutHangingOrLeaking) {
  EncodeSettings settings;
  settings.format = IdOf(GUID_WICPixelFormat24bppBGR);
  settings.width = 512;
  settings.height = 16 * 64;
  settings.tileRowHeights = {8, 8, 8, 8, 8, 8, 8, 8};
  std::vector<uint8_t> pixels = Pixels(3 * 512, settings.height, 3);
  for (unsigned cores : {1u, 4u}) {
    SCOPED_TRACE(cores);
    CoreBudgetOf budget(cores);
    // Taken after the pixels are allocated and before the encoder exists, so the difference
    // measured below is what the encode left behind.
    const size_t heapBefore = mallinfo2().uordblks;
    {
      jxr::MemoryByteStream out;
      std::unique_ptr<jxr::TileRowEncoder> encoder;
      ASSERT_EQ(jxr::TileRowEncoder::Begin(settings, &out, &encoder), kLibSuccess);
      // 37 of the 64 macroblock rows arrive: four tile rows are complete, the fifth has five of
      // its eight rows, and the last three have none. End is never called, so leaving the block
      // destroys the encoder in that state.
      for (uint32_t y = 0; y < 16 * 37; y += 16)
        ASSERT_EQ(encoder->WriteBand(pixels.data() + size_t{y} * 3 * 512, 16, 3 * 512, false), kLibSuccess);
    }
    // The 64 KiB of slack is less than three bands, at 16 * 1536 = 24576 bytes each, so input rows
    // kept by mistake would soon show.
    EXPECT_LT(mallinfo2().uordblks, heapBefore + (64u << 10));
  }
}

// What a codestream reader must refuse rather than cut: a table of
// damage to a real one.
TEST(CodedImage, ReadsWhatLibjxrWroteAndRefusesWhatDoesNotAddUp) {
  EncodeSettings settings;
  settings.format = IdOf(GUID_WICPixelFormat24bppBGR);
  settings.width = 64;
  settings.height = 16 * 9;
  settings.tileRowHeights = {3, 3, 3};
  const std::vector<uint8_t> file = WholeImage(settings, Pixels(192, settings.height, 2), 192);
  constexpr std::string_view kSignature = "WMPHOTO";
  // The codestream sits inside a container, so its start is found by its signature. std::search
  // returns the end pointer when there is no match, which the next check catches before the
  // pointer is used.
  const uint8_t* codestream =
      std::search(file.data(), file.data() + file.size(), kSignature.begin(), kSignature.end());
  ASSERT_NE(codestream, file.data() + file.size());
  const size_t size = file.data() + file.size() - codestream;
  std::vector<uint8_t> bytes(codestream, codestream + size);

  jxr::CodedImage image;
  ASSERT_TRUE(jxr::ReadCodedImage(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 16u * 9);
  EXPECT_EQ(image.tileRowHeights, (std::vector<uint32_t>{3, 3, 3}));
  ASSERT_EQ(image.tiles.size(), 3u);
  // The packets of a tile row lie back to back: the first ends where the second starts.
  EXPECT_EQ(image.tiles[2][0].offset + image.tiles[2][0].size, image.tiles[2][1].offset);

  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const size_t tableAt = image.planeHeaderOffset + image.planeHeaderSize;
  // The list is built once, before the first pass, from the offsets of the undamaged parse. Each
  // pass changes one byte in a fresh copy, so a refusal belongs to that byte alone.
  for (const Damage& d :
       {Damage{"signature", 0, 'X'}, Damage{"spatial order", 9, static_cast<uint8_t>(bytes[9] & ~0x40)},
        Damage{"index table start code", tableAt + 1, 2},
        Damage{"a packet's start code", image.tiles[1][0].offset + 2, 7},
        Damage{"a packet's tile index", image.tiles[1][1].offset + 3, 0x12}}) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> damaged = bytes;
    damaged[d.at] = d.value;
    EXPECT_FALSE(jxr::ReadCodedImage(damaged.data(), damaged.size(), &image));
  }
  EXPECT_FALSE(jxr::ReadCodedImage(bytes.data(), image.tiles[2][0].offset, &image)) << "truncated";
}

}  // namespace
}  // namespace vexmora::test
