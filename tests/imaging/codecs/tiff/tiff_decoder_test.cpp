// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The TIFF decoder on small made-up files: sample layouts that need
// rescaling, the guards against hostile sizes, resolution units, frame
// selection, and CopyPixels reading only what a rectangle touches.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/codecs/tiff/tiff_messages.h"
#include "tests/imaging/codecs/tiff/tiny_tiff.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Spells 16-bit values low byte first, so 0x1234 becomes 34 12. It serves both for the samples
// stored in a file and for the pixels expected from the decoder.
std::vector<uint8_t> Le16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return out;
}

// Copies the values in the host's own byte order, so the fixtures built with it match those of
// Le16 on a little-endian host.
template <class T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// The entries with more added, replacing those of the same tag.
std::vector<TiffEntry> With(std::vector<TiffEntry> entries, const std::vector<TiffEntry>& more) {
  // The set is taken by value, so the caller's entries stay as they were. A replaced entry moves
  // to the end of the list, and if a tag comes twice in the additions the last one wins.
  for (const TiffEntry& entry : more) {
    std::erase_if(entries, [&](const TiffEntry& e) { return e.tag == entry.tag; });
    entries.push_back(entry);
  }
  return entries;
}

// One small file and what it must decode to: the blocks are the stored strips, one per plane where
// the planes are separate, and the pixels are the tightly packed bytes of the whole frame.
struct LayoutCase {
  const char* name;
  std::vector<TiffEntry> entries;
  std::vector<std::vector<uint8_t>> blocks;
  GUID format;
  std::vector<uint8_t> pixels;
};

// Tag numbers. In the cases below a sample format of 2 is signed and 3 is floating point; an extra
// sample of 0 is unspecified, 1 premultiplied alpha and 2 straight alpha; a planar value of 2
// stores each channel in blocks of its own.
constexpr uint16_t kSampleFormat = 339, kExtraSamples = 338, kPlanar = 284;

// BasicEntries takes width, height, bits per sample, samples per pixel and the photometric value,
// where 0 is white-is-zero, 1 black-is-zero, 2 RGB and 5 CMYK.
std::vector<LayoutCase> LayoutCases() {
  // Signed samples shift so that the lowest becomes 0: the int8 bytes 80 FF 00 7F are -128, -1, 0
  // and 127 and give 0, 127, 128 and 255. Odd depths stretch to the next format's full range: the
  // 12-bit value 0x800 gives 2048 x 65535 / 4095, rounded to 32776, and the 3-bit values 7 and 1
  // give 15 and 2, packed as 0xF2. White-is-zero inverts, so 200 becomes 55. Gray with alpha
  // repeats the gray in three colour channels, and separate planes are interleaved.
  return {
      {"signed-int8-gray",
       With(BasicEntries(4, 1, 8, 1, 1), {Short(kSampleFormat, {2})}),
       {{0x80, 0xFF, 0x00, 0x7F}},
       GUID_WICPixelFormat8bppGray,
       {0, 127, 128, 255}},
      {"signed-int16-gray",
       With(BasicEntries(2, 1, 16, 1, 1), {Short(kSampleFormat, {2})}),
       {Le16({0x8000, 0x7FFF})},
       GUID_WICPixelFormat16bppGray,
       Le16({0, 0xFFFF})},
      {"twelve-bit-gray",
       BasicEntries(2, 1, 12, 1, 1),
       {{0xFF, 0xF8, 0x00}},
       GUID_WICPixelFormat16bppGray,
       Le16({65535, 32776})},
      {"uint32-rgb",
       BasicEntries(1, 1, 32, 3, 2),
       {Bytes<uint32_t>({0xFFFFFFFFu, 0x80000000u, 0})},
       GUID_WICPixelFormat48bppRGB,
       Le16({65535, 32768, 0})},
      {"gray-straight-alpha",
       With(BasicEntries(2, 1, 8, 2, 1), {Short(kExtraSamples, {2})}),
       {{10, 200, 30, 40}},
       GUID_WICPixelFormat32bppRGBA,
       {10, 10, 10, 200, 30, 30, 30, 40}},
      {"rgb-two-unspecified-extras",
       With(BasicEntries(1, 1, 8, 5, 2), {Short(kExtraSamples, {0, 0})}),
       {{1, 2, 3, 4, 5}},
       GUID_WICPixelFormat24bppRGB,
       {1, 2, 3}},
      {"white-is-zero-4bit", BasicEntries(2, 1, 4, 1, 0), {{0x0F}}, GUID_WICPixelFormat4bppGray, {0xF0}},
      {"signed-int2-gray",
       With(BasicEntries(4, 1, 2, 1, 1), {Short(kSampleFormat, {2})}),
       {{0b10'11'00'01}},
       GUID_WICPixelFormat2bppGray,
       {0b00'01'10'11}},
      {"white-is-zero-8bit", BasicEntries(2, 1, 8, 1, 0), {{0, 200}}, GUID_WICPixelFormat8bppGray, {255, 55}},
      {"float64-gray",
       With(BasicEntries(1, 1, 64, 1, 1), {Short(kSampleFormat, {3})}),
       {Bytes<double>({0.25})},
       GUID_WICPixelFormat32bppGrayFloat,
       Bytes<float>({0.25f})},
      {"half-gray-premultiplied-alpha",
       With(BasicEntries(1, 1, 16, 2, 1), {Short(kSampleFormat, {3, 3}), Short(kExtraSamples, {1})}),
       {Le16({0x3C00, 0x3800})},
       GUID_WICPixelFormat64bppPRGBAHalf,
       Le16({0x3C00, 0x3C00, 0x3C00, 0x3800})},
      {"planar-rgb",
       With(BasicEntries(2, 1, 8, 3, 2), {Short(kPlanar, {2})}),
       {{1, 2}, {3, 4}, {5, 6}},
       GUID_WICPixelFormat24bppRGB,
       {1, 3, 5, 2, 4, 6}},
      {"planar-gray-alpha-16bit",
       With(BasicEntries(1, 1, 16, 2, 1), {Short(kPlanar, {2}), Short(kExtraSamples, {2})}),
       {Le16({0x1234}), Le16({0xABCD})},
       GUID_WICPixelFormat64bppRGBA,
       Le16({0x1234, 0x1234, 0x1234, 0xABCD})},
      {"cmyk-premultiplied-alpha",
       With(BasicEntries(1, 1, 8, 5, 5), {Short(kExtraSamples, {1})}),
       {{10, 20, 30, 40, 50}},
       GUID_WICPixelFormat40bppCMYKAlpha,
       {10, 20, 30, 40, 50}},
      {"three-bit-gray", BasicEntries(2, 1, 3, 1, 1), {{0xE0 | 0x04}}, GUID_WICPixelFormat4bppGray, {0xF2}},
  };
}

class TiffSampleLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TiffSampleLayouts, DecodeToTheNearestFormat) {
  const LayoutCase& c = GetParam();
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, BuildTiff(c.entries, c.blocks), &frames), S_OK);
  ASSERT_EQ(frames.size(), 1u);
  // Names are compared instead of GUIDs so that a failure prints something readable. Both formats
  // must be in the table, since the lookups are dereferenced.
  EXPECT_STREQ(FindPixelFormat(frames[0].format)->name, FindPixelFormat(c.format)->name);
  EXPECT_EQ(frames[0].pixels, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TiffSampleLayouts, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// Each guard with the one fixture that trips it.
struct GuardCase {
  const char* name;
  std::vector<TiffEntry> entries;
  std::vector<std::vector<uint8_t>> blocks;
  HRESULT frameResult;  // of GetFrame
};

// All of these open without error and are refused only when the frame is asked for. The size cases
// store a byte or so per block, so the refusal has to come from the claimed dimensions, not from
// reading the data.
std::vector<GuardCase> GuardCases() {
  // The first has 2^21 columns. The second stays at 2^20 columns but has 2^33 pixels, which at 1
  // bit would still be 1 GiB. The oversized row is 65536 x 1100 samples x 4 bytes, about 288 MB,
  // and the oversized strip is 65536 x 8192 bytes, 512 MiB for each plane. Tag 259 is the
  // compression, with 8 for Deflate. The 64-bit samples of the last case are integers; marked as
  // floating point, the same depth is accepted among the layouts above.
  return {
      {"huge-width", BasicEntries(1u << 21, 1, 8, 1, 1), {{0}}, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
      {"too-many-pixels", BasicEntries(1u << 20, 1u << 13, 1, 1, 1), {{0}}, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
      // Read by rows, but one row is already too large.
      {"oversized-row",
       With(BasicEntries(1u << 16, 4, 32, 1100, 1), {Short(259, {8})}),
       {{0}},
       WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
      // Compressed, so libtiff cannot cut it into rows; planar, so we do not read it by rows.
      {"oversized-strip",
       With(BasicEntries(1u << 16, 1u << 13, 8, 4, 2), {Short(259, {8}), Short(kPlanar, {2})}),
       {{0}, {0}, {0}, {0}},
       WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
      {"unknown-compression",
       With(BasicEntries(4, 4, 8, 1, 1), {Short(259, {34934})}),
       {std::vector<uint8_t>(16)},
       WINCODEC_ERR_UNSUPPORTEDOPERATION},
      {"int64-samples",
       BasicEntries(1, 1, 64, 1, 1),
       {std::vector<uint8_t>(8)},
       WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
  };
}

class TiffGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(TiffGuards, RefuseTheFrame) {
  const GuardCase& c = GetParam();
  ComPtr<IWICBitmapDecoder> decoder;
  // Opening has to succeed, so that the failure is known to come from GetFrame.
  ASSERT_EQ(OpenDecoder(CreateTiffDecoder, BuildTiff(c.entries, c.blocks), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  EXPECT_EQ(decoder->GetFrame(0, frame.put()), c.frameResult) << tiff::LastTiffMessage(decoder.get());
  // A refused frame must leave the caller's pointer empty, not half set up.
  EXPECT_FALSE(frame);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TiffGuards, ::testing::ValuesIn(GuardCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// libtiff reads a directory's tables of strip offsets and byte counts
// whole as it opens the file: a few bytes of header that claim 4097 rows of
// 212 planes, a strip each, are two tables of 6.9 MB, held to half the
// memory budget each.
TEST(TiffDecoder, StripTablesAreHeldToTheMemoryBudget) {
  // Tag 278 is the rows per strip. One row each makes 4097 x 212 = 868,564 strips, and at 8 bytes
  // an entry each table takes 6,948,512 bytes.
  const auto entries = With(BasicEntries(6, 4097, 8, 212, 1), {Short(kPlanar, {2}), Long(278, {1})});
  const std::vector<uint8_t> bytes = BuildTiff(entries, {{0}});
  // The file itself is tiny, so its length gives no hint of the memory the tables would take.
  ASSERT_LT(bytes.size(), 4096u);
  ComPtr<IWICBitmapDecoder> decoder;
  {
    // Half of 8 MiB is 4,194,304 bytes, less than one table. The braces end this limit before the
    // next one is set.
    ScopedLimits small(WithMemoryBudget(8u << 20));
    EXPECT_TRUE(FAILED(OpenDecoder(CreateTiffDecoder, bytes, &decoder)));
  }
  // Half of 64 MiB is 33,554,432 bytes, room enough for either table, so the same bytes now open.
  ScopedLimits roomy(WithMemoryBudget(64u << 20));
  EXPECT_EQ(OpenDecoder(CreateTiffDecoder, bytes, &decoder), S_OK);
}

TEST(TiffDecoder, TruncatedStripFailsInCopyPixels) {
  // Tag 279 is the strip's byte count: it claims the full 256 bytes, of which only 100 are in the
  // file.
  const auto entries = With(BasicEntries(16, 16, 8, 1, 1), {Long(279, {256})});
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateTiffDecoder, BuildTiff(entries, {std::vector<uint8_t>(100, 7)}), &decoder),
            S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  // The missing data is not noticed yet, because making the frame does not decode the strip.
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  std::vector<uint8_t> pixels(256);
  // A null rectangle means the whole frame: 16 rows with a stride of 16 bytes.
  EXPECT_TRUE(FAILED(frame->CopyPixels(nullptr, 16, 256, pixels.data())));
  EXPECT_NE(tiff::LastTiffMessage(decoder.get()).find("got 100 bytes, expected 256"), std::string::npos)
      << tiff::LastTiffMessage(decoder.get());
}

TEST(TiffDecoder, SaysWhyAFrameIsRefused) {
  ComPtr<IWICBitmapDecoder> decoder;
  const auto entries = With(BasicEntries(4, 4, 8, 1, 1), {Short(259, {34934})});
  ASSERT_EQ(OpenDecoder(CreateTiffDecoder, BuildTiff(entries, {std::vector<uint8_t>(16)}), &decoder), S_OK);
  // Opening leaves no message behind, so the text found below must come from the failed GetFrame.
  EXPECT_EQ(tiff::LastTiffMessage(decoder.get()), "");
  ComPtr<IWICBitmapFrameDecode> frame;
  EXPECT_TRUE(FAILED(decoder->GetFrame(0, frame.put())));
  EXPECT_EQ(tiff::LastTiffMessage(decoder.get()), "compression 34934 is not available");
}

TEST(TiffDecoder, RefusesWhatIsNoTiff) {
  // In turn: nothing at all, a header cut off before its directory offset, an offset of 0x7FFFFFFF
  // far past the end, and 64 bytes without a signature.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{'I', 'I', 42, 0},
        std::vector<uint8_t>{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, std::vector<uint8_t>(64, 'x')}) {
    ComPtr<IWICBitmapDecoder> decoder;
    EXPECT_TRUE(FAILED(OpenDecoder(CreateTiffDecoder, bytes, &decoder))) << bytes.size() << " bytes";
    // A failed open has to leave a reason too, even for empty input.
    EXPECT_NE(tiff::LastTiffMessage(decoder.get()), "") << bytes.size() << " bytes";
  }
}

TEST(TiffDecoder, SniffsBothByteOrdersAndBigTiff) {
  struct Case {
    std::vector<BYTE> head;
    bool tiff;
  };
  // The magic number 42, or 43 for BigTIFF, must be stored in the byte order the first two letters
  // announce, so II with 0, 42 and MM with 42, 0 are turned down. Three bytes are too few to hold
  // it.
  for (const Case& c :
       {Case{{'I', 'I', 42, 0}, true}, Case{{'M', 'M', 0, 42}, true}, Case{{'I', 'I', 43, 0}, true},
        Case{{'M', 'M', 0, 43}, true}, Case{{'I', 'I', 0, 42}, false}, Case{{'M', 'M', 42, 0}, false},
        Case{{'B', 'M', 0, 0}, false}, Case{{'I', 'I', 42}, false}}) {
    EXPECT_EQ(LooksLikeTiff(c.head.data(), c.head.size()), c.tiff)
        << std::string(c.head.begin(), c.head.end());
  }
}

// The tags are added to a 1 x 1 gray image; 282 and 283 are the horizontal and vertical
// resolution, 296 their unit.
struct ResolutionCase {
  const char* name;
  std::vector<TiffEntry> tags;
  double dpiX, dpiY;
};

class TiffResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(TiffResolution, InDotsPerInch) {
  const ResolutionCase& c = GetParam();
  std::vector<Image> frames;
  ASSERT_EQ(
      DecodeImages(CreateTiffDecoder, BuildTiff(With(BasicEntries(1, 1, 8, 1, 1), c.tags), {{0}}), &frames),
      S_OK);
  EXPECT_DOUBLE_EQ(frames[0].dpiX, c.dpiX);
  EXPECT_DOUBLE_EQ(frames[0].dpiY, c.dpiY);
}

// Unit 3 is per centimetre, so 100 becomes 100 x 2.54 = 254 and 50 becomes 127. Unit 1 gives no
// physical size and the numbers pass through unchanged. A lone horizontal value counts for both
// axes, and where nothing usable is stored, zero included, the result is 96.
INSTANTIATE_TEST_SUITE_P(
    Units, TiffResolution,
    ::testing::Values(
        ResolutionCase{"inch", {Rational(282, 300, 1), Rational(283, 150, 1), Short(296, {2})}, 300, 150},
        ResolutionCase{"unit-absent-means-inch", {Rational(282, 72, 1), Rational(283, 72, 1)}, 72, 72},
        ResolutionCase{
            "centimetre", {Rational(282, 100, 1), Rational(283, 50, 1), Short(296, {3})}, 254, 127},
        ResolutionCase{
            "no-unit-as-stored", {Rational(282, 5, 1), Rational(283, 7, 1), Short(296, {1})}, 5, 7},
        ResolutionCase{"x-only", {Rational(282, 200, 1)}, 200, 200},
        ResolutionCase{"zero-is-absent", {Rational(282, 0, 1), Rational(283, 0, 1)}, 96, 96},
        ResolutionCase{"none", {}, 96, 96}),
    [](const auto& info) { return CaseName(info.param.name); });

// Sixteen rows in four strips (or two tiles side by side), the directory
// first: how far reading goes shows which blocks were read.
std::vector<uint8_t> FourStrips() {
  // Four rows to a strip, 64 bytes each. Every strip is filled with its own number, so a pixel's
  // value tells which strip it came from.
  const auto entries = With(BasicEntries(16, 16, 8, 1, 1), {Long(278, {4})});
  std::vector<std::vector<uint8_t>> strips;
  for (uint8_t s = 0; s < 4; ++s) strips.push_back(std::vector<uint8_t>(64, s));
  return BuildTiff(entries, strips);
}

std::vector<uint8_t> TwoTiles() {
  // The last entry is dropped below, so this relies on BasicEntries putting the rows per strip
  // last. Tags 322 and 323 are the tile's width and height.
  auto entries = BasicEntries(32, 16, 8, 1, 1);
  entries.pop_back();  // no RowsPerStrip in a tiled file
  entries.push_back(Long(322, {16}));
  entries.push_back(Long(323, {16}));
  // Each tile is 16 x 16 = 256 bytes, the left one all 1 and the right one all 2.
  return BuildTiff(entries, {std::vector<uint8_t>(256, 1), std::vector<uint8_t>(256, 2)}, true);
}

struct PartialCase {
  const char* name;
  // Builds the file when the test runs; a plain function pointer is enough, as neither builder
  // takes arguments.
  std::vector<uint8_t> (*file)();
  WICRect rect;
  uint8_t value;  // every pixel of the rectangle
  size_t blocks;  // equal-sized, at the file's end
  size_t blockBytes;
  size_t blocksRead;  // counted from the first
};

class TiffPartialReads : public ::testing::TestWithParam<PartialCase> {};

TEST_P(TiffPartialReads, ReadOnlyTheBlocksTouched) {
  const PartialCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.file();
  // The stream notes the furthest position read, so the decoder is set up on it by hand here
  // instead of through OpenDecoder.
  auto stream = MakeCom<WatchedStream>(bytes);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreateTiffDecoder(decoder.put()), S_OK);
  ASSERT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // One byte per pixel, as both files are 8-bit gray; the rectangle's width is therefore also its
  // stride.
  std::vector<uint8_t> pixels(size_t(c.rect.Width) * c.rect.Height);
  ASSERT_EQ(frame->CopyPixels(&c.rect, c.rect.Width, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
  EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), c.value));
  // The blocks end the file, so the first one's offset follows from counting back: four strips of
  // 64 bytes begin 256 bytes before the end.
  const size_t firstBlock = bytes.size() - c.blocks * c.blockBytes;
  // For the second strip the limit is 128 bytes into the blocks, so touching the third or fourth
  // strip fails. This bounds how far reading went; it does not show whether an earlier block was
  // read as well.
  EXPECT_LE(stream->furthestRead(), firstBlock + c.blocksRead * c.blockBytes);
}

// Rows 1 to 3 lie in the first strip and rows 4 to 7 are exactly the second. Columns 3 to 15 end
// at the left tile's edge, so the right tile is not needed.
INSTANTIATE_TEST_SUITE_P(Blocks, TiffPartialReads,
                         ::testing::Values(PartialCase{"first-strip", &FourStrips, {2, 1, 5, 3}, 0, 4, 64, 1},
                                           PartialCase{
                                               "second-strip", &FourStrips, {0, 4, 16, 4}, 1, 4, 64, 2},
                                           PartialCase{"left-tile", &TwoTiles, {3, 0, 13, 16}, 1, 2, 256, 1}),
                         [](const auto& info) { return CaseName(info.param.name); });

// width x height of gray tiles tileWidth x tileHeight, each tile's stored
// bytes given (uncompressed, so a tile's bytes may stop after its rows that
// lie inside the image).
std::vector<uint8_t> Tiled(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                           size_t tileBytes) {
  // As in TwoTiles, the entry dropped next has to be the rows per strip.
  auto entries = BasicEntries(width, height, 8, 1, 1);
  entries.pop_back();  // no RowsPerStrip in a tiled file
  entries.push_back(Long(322, {tileWidth}));
  entries.push_back(Long(323, {tileHeight}));
  // Both divisions round up, since a tile that only partly covers the image is still stored: 32 x
  // 2 in tiles of 16 x 65536 is 2 x 1 tiles.
  const size_t tiles = size_t{(width + tileWidth - 1) / tileWidth} * ((height + tileHeight - 1) / tileHeight);
  // Tiles count from 1 in their fill value, left to right and then down, so the second tile of the
  // top row holds 2.
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t t = 0; t < tiles; ++t)
    blocks.push_back(std::vector<uint8_t>(tileBytes, static_cast<uint8_t>(t + 1)));
  return BuildTiff(entries, blocks, true);
}

// A row of tiles is cached while bands go down it: only the rows inside the
// image are decoded and kept, and the cache must fit the memory budget.
struct TileBudgetCase {
  const char* name;
  std::vector<uint8_t> file;
  uint64_t budget;
  HRESULT expected;
};

class TiffTileBudget : public ::testing::TestWithParam<TileBudgetCase> {};

TEST_P(TiffTileBudget, CachesOnlyWhatTheImageHolds) {
  const TileBudgetCase& c = GetParam();
  ScopedLimits limits(WithMemoryBudget(c.budget));
  std::vector<Image> frames;
  // Reads a single row at a time, so the row of tiles has to be kept from one call to the next.
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, c.file, &frames, 1), c.expected);
  if (c.expected == S_OK) {
    // The last pixel of the top row lies in the second tile, which is filled with 2.
    EXPECT_EQ(frames[0].pixels[frames[0].width - 1], 2);
  }
}

// The first case claims tiles of 16 x 65536, 1 MiB each, but the image has only two rows: 2 tiles
// x 16 x 2 = 64 bytes, exactly the budget. In the others a row of tiles takes 2 x 16 x 64 = 2048
// bytes, so a budget of 2047 is one byte short and 2048 just fits.
INSTANTIATE_TEST_SUITE_P(
    Tiles, TiffTileBudget,
    ::testing::Values(TileBudgetCase{"taller_than_the_image", Tiled(32, 2, 16, 1u << 16, 32), 64, S_OK},
                      TileBudgetCase{"row_beyond_the_budget", Tiled(32, 64, 16, 64, 1024), 2047,
                                     WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                      TileBudgetCase{"row_within_the_budget", Tiled(32, 64, 16, 64, 1024), 2048, S_OK}),
    [](const auto& info) { return CaseName(info.param.name); });

// Each page is reached from the one before, not by walking the chain again.
TEST(TiffDecoder, PagesInOrderReadTheFileAboutOnce) {
  // Pages of one pixel make the file nearly all directories. Restarting at the first directory for
  // each of 2000 pages would take about two million steps instead of 2000.
  std::vector<Image> pages(2000);
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].width = pages[i].height = 1;
    pages[i].format = GUID_WICPixelFormat8bppGray;
    pages[i].pixels = {static_cast<BYTE>(i)};
  }
  std::vector<uint8_t> tiff;
  ASSERT_EQ(EncodeImages(CreateTiffEncoder, pages, {}, &tiff), S_OK);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, tiff, &frames), S_OK);
  ASSERT_EQ(frames.size(), pages.size());
  // Page values wrap at 256, so the last page, 1999, holds 207.
  EXPECT_EQ(frames.back().pixels, std::vector<BYTE>{static_cast<BYTE>(pages.size() - 1)});
  const uint64_t read = BytesReadDecodingAll(CreateTiffDecoder, tiff);
  // Without this a counter that never moved would pass the upper limit.
  EXPECT_GT(read, 0u);
  EXPECT_LT(read, 4 * tiff.size());
}

TEST(TiffDecoder, BandsAcrossBlocksMatchOneRead) {
  std::vector<Image> whole, banded;
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, FourStrips(), &whole), S_OK);
  // Bands of three rows do not line up with strips of four: the second band, rows 3 to 5, takes
  // one row from the first strip and two from the next. The last band is a single row.
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, FourStrips(), &banded, 3), S_OK);
  EXPECT_EQ(whole[0].pixels, banded[0].pixels);
}

// One Deflate strip for a whole page, too large to decode at once: read by
// rows, in bands, and again from the top.
TEST(TiffDecoder, ReadsALargeSingleStripByRows) {
  constexpr uint32_t kWidth = 3000, kHeight = 2000;
  // The value wraps at 256. Because of the x * y term neighbouring rows climb at different rates,
  // so a row taken from just above or below does not match.
  const auto pixel = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 3 + y * 7 + x * y); };
  TempDir dir;
  const auto path = dir / "one-big-strip.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // As many rows per strip as the image has, so all 6,000,000 bytes fall into one strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  std::vector<uint8_t> row(kWidth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = pixel(x, y);
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  // Closing writes out the pending strip and the directory; the file is not complete to read
  // before this.
  TIFFClose(tif);

  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateTiffDecoder, ReadFileBytes(path), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // Two rows of 20 pixels, columns 10 to 29 of rows 1003 and 1004, about halfway down the strip.
  // In a Deflate stream they can only be reached by decompressing what comes before.
  const WICRect rows{10, 1003, 20, 2};
  // An assertion that fails in here leaves only the lambda; the test goes on with its next step.
  const auto expectRows = [&] {
    std::vector<uint8_t> part(40);
    ASSERT_EQ(frame->CopyPixels(&rows, 20, 40, part.data()), S_OK);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(part[i], pixel(10 + i % 20, 1003 + i / 20)) << i;
  };
  expectRows();  // skipping forward from the top
  Image image;
  ASSERT_EQ(ReadImage(frame.get(), &image, 64), S_OK);  // back to the top, then on in bands
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Stops at the first wrong pixel, as a mistake could otherwise report millions of them.
    for (uint32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(image.pixels[size_t{y} * kWidth + x], pixel(x, y)) << x << "," << y;
  }
  expectRows();  // back from the bottom
}

// A reduced-resolution copy in the main chain is no frame of its own.
TEST(TiffDecoder, SkipsReducedResolutionDirectories) {
  TempDir dir;
  const auto path = dir / "with-reduced-copy.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  // Each width occurs once and so identifies its page in the results; the one of width 4 is marked
  // as the reduced copy.
  for (uint32_t width : {8u, 4u, 6u}) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (width == 4) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    std::vector<uint8_t> row(width, 9);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    TIFFWriteScanline(tif, row.data(), 1, 0);
    // Ends the page and begins an empty one, which is why all the fields are set again on each
    // turn.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, ReadFileBytes(path), &frames), S_OK);
  // Frame 1 is the third directory: frame numbers count only the pages that are kept and are not
  // directory numbers.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].width, 8u);
  EXPECT_EQ(frames[1].width, 6u);
}

// Rectangles cut from a frame equal the same pixels of the whole frame,
// whichever road the pixels take and wherever a sub-byte row starts.
struct RectCase {
  const char* file;
  WICRect rect;
};

class TiffRectangles : public ::testing::TestWithParam<RectCase> {};

TEST_P(TiffRectangles, MatchTheWholeFrame) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const RectCase& c = GetParam();
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateTiffDecoder, ReadFileBytes(CorpusDir() / c.file), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  Image whole;
  ASSERT_EQ(ReadImage(frame.get(), &whole), S_OK);
  const UINT bits = FindPixelFormat(whole.format)->bitsPerPixel;
  // Rounds the row up to whole bytes: 50 pixels of 1 bit need (50 + 7) / 8 = 7.
  const UINT stride = (c.rect.Width * bits + 7) / 8;
  std::vector<uint8_t> part(size_t{stride} * c.rect.Height);
  ASSERT_EQ(frame->CopyPixels(&c.rect, stride, static_cast<UINT>(part.size()), part.data()), S_OK);
  for (INT y = 0; y < c.rect.Height; ++y) {
    // Compares single bits, as a row cut at an odd column starts inside a byte of the whole frame
    // but at the top bit of its own first byte. With X = 3 at 1 bit per pixel, bit 0 of the part
    // is bit 3 of the whole row, found by shifting its first byte right by 4. Unused bits at the
    // end of a row are not compared.
    for (uint64_t bit = 0; bit < uint64_t(c.rect.Width) * bits; ++bit) {
      const uint64_t from = uint64_t(c.rect.X) * bits + bit;
      // The two buffers have different strides, so each finds its row by its own.
      const uint8_t* wholeRow = whole.pixels.data() + size_t{whole.stride()} * (c.rect.Y + y);
      const int expected = (wholeRow[from / 8] >> (7 - from % 8)) & 1;
      const int got = (part[size_t{stride} * y + bit / 8] >> (7 - bit % 8)) & 1;
      ASSERT_EQ(got, expected) << "row " << y << " bit " << bit;
    }
  }
}

// Left edges such as 3, 71 and 1001 are not multiples of 8, so at 1 bit per pixel they fall inside
// a byte.
INSTANTIATE_TEST_SUITE_P(Corpus, TiffRectangles,
                         ::testing::Values(RectCase{"tiff/miniswhite-1c-1b.tiff", {3, 5, 50, 7}},
                                           RectCase{"tiff/hopper2I.tif", {1, 100, 13, 28}},
                                           RectCase{"tiff/flower-palette-02.tif", {71, 0, 2, 43}},
                                           RectCase{"tiff/flower-rgb-contig-10.tif", {5, 20, 30, 23}},
                                           RectCase{"tiff/rgb.tiled.u1.tif", {40, 25, 60, 20}},
                                           RectCase{"tiff/rgb.separate.tiled.u1.tif", {47, 31, 3, 40}},
                                           RectCase{"tiff/quad-tile.jpg.tiff", {100, 120, 200, 20}},
                                           RectCase{"tiff/ycbcr-cat.tif", {7, 9, 100, 33}},
                                           RectCase{"tiff/g4-multi.tiff", {1001, 2531, 33, 3}}),
                         [](const auto& info) { return CaseName(info.param.file); });

}  // namespace
}  // namespace vexmora::test
