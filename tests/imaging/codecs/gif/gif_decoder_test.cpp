// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/codecs/gif/gif_codec.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// Checks the GIF decoder on the shared corpus, on small files assembled byte by byte here, and on
// files made by the project's own encoder. Files are mainly decoded through DecodeImages into
// Image records of indices and palette; some tests open the decoder itself to compare rectangles,
// the container palette or the count of bytes read. Tests on named corpus files skip when
// CorpusDir() is empty. Fnv1a folds the index bytes in order, xor before multiply, so a stored
// hash pins both their values and their order.
uint64_t Fnv1a(const std::vector<BYTE>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (BYTE b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

// Called while the suite registers its cases, before test bodies run. The comparison is by exact
// characters, so a row ending in ".GIF" would be dropped.
std::vector<ManifestRow> GifRows() {
  std::vector<ManifestRow> rows = ManifestRows();
  std::erase_if(rows, [](const ManifestRow& row) { return !row.file.ends_with(".gif"); });
  return rows;
}

class GifCorpusTest : public ::testing::TestWithParam<ManifestRow> {};
// With no .gif rows ValuesIn yields nothing, and GoogleTest would then report the suite as a
// failure without this line.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GifCorpusTest);

// The listed size is the logical screen's, and every frame's: stored
// indexed where one image is the whole frame, else drawn as BGRA.
TEST_P(GifCorpusTest, DecodesTheListedFramesOrIsRefused) {
  const ManifestRow& row = GetParam();
  std::vector<Image> whole;
  const HRESULT hr = DecodeImages(CreateGifDecoder, ReadFileBytes(row.Path()), &whole);
  if (row.MustReject()) {
    EXPECT_TRUE(FAILED(hr)) << row.file;
    return;
  }
  if (!row.decodable && FAILED(hr)) return;
  ASSERT_EQ(hr, S_OK) << row.file;
  ASSERT_EQ(whole.size(), row.frames);
  for (const Image& frame : whole) {
    EXPECT_TRUE(frame.format == GUID_WICPixelFormat8bppIndexed ||
                frame.format == GUID_WICPixelFormat32bppBGRA);
    EXPECT_EQ(frame.width, row.width);
    EXPECT_EQ(frame.height, row.height);
  }
  // Bands of five rows, each a separate request, give the same pixels.
  std::vector<Image> banded;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, ReadFileBytes(row.Path()), &banded, 5), S_OK);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateGifDecoder, ReadFileBytes(row.Path()), &decoder), S_OK);
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(banded[i].pixels, whole[i].pixels) << i;
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(static_cast<UINT>(i), frame.put()), S_OK);
    EXPECT_TRUE(
        RectsMatchWhole(frame.get(), whole[i], whole[i].format == GUID_WICPixelFormat32bppBGRA ? 4 : 1))
        << i;
  }
}

// GoogleTest accepts letters, digits and underscores in a case name, so the file name goes through
// CaseName first.
INSTANTIATE_TEST_SUITE_P(Corpus, GifCorpusTest, ::testing::ValuesIn(GifRows()),
                         [](const auto& info) { return CaseName(info.param.file); });

// Without the shared corpus the suite above has no cases: this says so.
TEST(GifCorpusPresence, HasRows) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  EXPECT_FALSE(GifRows().empty());
}

struct FrameCase {
  const char* file;
  size_t frame;
  UINT width;
  UINT height;
  int transparent;     // the entry with alpha 0, or -1; for a drawn frame, 1 if it has clear pixels
  uint64_t pixelHash;  // of the indices as Pillow reads them; 0: not compared
  bool drawn = false;  // BGRA, drawn on the screen
};

class GifFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(GifFrameTest, FrameIsAsShown) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const FrameCase& c = GetParam();
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, ReadFileBytes(CorpusDir() / "other" / c.file), &frames), S_OK);
  ASSERT_LT(c.frame, frames.size());
  const Image& frame = frames[c.frame];
  EXPECT_EQ(frame.width, c.width);
  EXPECT_EQ(frame.height, c.height);
  EXPECT_EQ(frame.format, c.drawn ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat8bppIndexed);
  int transparent = -1;
  if (c.drawn) {
    for (size_t i = 3; i < frame.pixels.size(); i += 4) {
      if (frame.pixels[i] == 0) transparent = 1;
    }
  }
  for (size_t i = 0; i < frame.palette.size(); ++i) {
    if ((frame.palette[i] >> 24) == 0) transparent = static_cast<int>(i);
  }
  EXPECT_EQ(transparent, c.transparent);
  if (c.pixelHash) {
    EXPECT_EQ(Fnv1a(frame.pixels), c.pixelHash);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GifFrameTest,
    ::testing::Values(FrameCase{"hopper.gif", 0, 128, 128, -1, 0xa4c24187b5ab2eaaull},
                      FrameCase{"interlaced.gif", 0, 32, 32, -1, 0xfefc66335a43a1e2ull},
                      FrameCase{"dispose_bgnd.gif", 0, 100, 100, -1, 0xebd4a481c6912790ull},
                      FrameCase{"dispose_bgnd.gif", 3, 100, 100, 1, 0, true},
                      FrameCase{"first_frame_transparency.gif", 0, 75, 50, 1, 0, true}),
    [](const auto& info) {
      return CaseName(std::string(info.param.file) + "_" + std::to_string(info.param.frame));
    });

TEST(GifDecodeTest, TheGlobalTableIsTheContainerPalette) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateGifDecoder, ReadFileBytes(CorpusDir() / "other" / "hopper.gif"), &decoder),
            S_OK);
  ComPtr<IWICPalette> palette;
  ASSERT_EQ(CreatePalette(palette.put()), S_OK);
  ASSERT_EQ(decoder->CopyPalette(palette.get()), S_OK);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, ReadFileBytes(CorpusDir() / "other" / "hopper.gif"), &frames),
            S_OK);
  // Compares count, order and alpha of the entries, one side from the container and the other from
  // the first frame.
  EXPECT_EQ(PaletteColors(palette.get()), frames[0].palette);
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
};

class GifMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(GifMalformedTest, IsRefusedWithAFailureCode) {
  std::vector<Image> frames;
  EXPECT_TRUE(FAILED(DecodeImages(CreateGifDecoder, GetParam().bytes, &frames)));
}

// Header, a 4x4 screen with a two-colour table, then what follows.
Bytes Gif(const Bytes& body) {
  // The screen's width and height are 16-bit little-endian, and 0x80 announces a global table of
  // the smallest size, two entries, here black and white. No trailer is added, so a body that
  // wants one ends in 0x3B itself.
  constexpr BYTE kHead[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  Bytes out(sizeof kHead + body.size());
  std::copy(std::begin(kHead), std::end(kHead), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + sizeof kHead);
  return out;
}

// 0x2C opens an image and 0x3B ends the file. The cut file announces a data block of two bytes and
// stops after the first; 0x99 starts no kind of record GIF knows.
INSTANTIATE_TEST_SUITE_P(
    Guards, GifMalformedTest,
    ::testing::Values(
        MalformedCase{"no_image", Gif({0x3B})},
        MalformedCase{"zero_width_image", Gif({0x2C, 0, 0, 0, 0, 0, 0, 4, 0, 0, 2, 2, 0x4C, 0x0A, 0, 0x3B})},
        MalformedCase{"cut_in_the_pixels", Gif({0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2, 2, 0x84})},
        MalformedCase{"unknown_record", Gif({0x99})},
        MalformedCase{"bad_signature", Bytes{'G', 'I', 'F', '8', '8', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B}}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames of width x height of one index each, through our encoder.
Bytes EncodedFrames(size_t count, UINT width, UINT height) {
  std::vector<Image> frames(count);
  for (size_t i = 0; i < count; ++i) {
    frames[i].width = width;
    frames[i].height = height;
    frames[i].format = GUID_WICPixelFormat8bppIndexed;
    frames[i].palette = {0xFF000000, 0xFFFFFFFF};
    // Frame i is filled with index i % 2, so neighbouring frames differ, while the rows within a
    // frame are alike, which Interlaced relies on.
    frames[i].pixels.assign(size_t{width} * height, static_cast<BYTE>(i % 2));
  }
  Bytes gif;
  EncodeImages(CreateGifEncoder, frames, {}, &gif);
  return gif;
}

// The first image's descriptor marked interlaced; its data stays honest, as
// a frame of one index reads the same in any row order.
Bytes Interlaced(Bytes gif) {
  // The search starts past the 13 bytes of signature and screen descriptor, whose sizes could hold
  // a 0x2C. The black and white table from EncodedFrames has no such byte.
  const auto descriptor = std::find(gif.begin() + 13, gif.end(), BYTE{0x2C});
  // The separator and four 16-bit fields take offsets 0 to 8, which puts the flags at 9; 0x40 is
  // the interlace bit.
  if (descriptor + 9 < gif.end()) descriptor[9] |= 0x40;
  return gif;
}

// One pixel of index 0 at the top left of a side x side screen.
Bytes DotOnScreen(UINT side) {
  return {'G',        'I',
          'F',        '8',
          '9',        'a',
          BYTE(side), BYTE(side >> 8),
          BYTE(side), BYTE(side >> 8),
          0x80,       0,
          0,          0,
          0,          0,
          255,        255,
          255,        0x2C,
          0,          0,
          0,          0,
          1,          0,
          1,          0,
          0,          2,
          2,          0x44,
          0x01,       0,
          0x3B};
}

// An interlaced image is held whole: its buffer must fit the memory budget
// and what the image's compressed data could hold; so is a screen that
// images are drawn on.
struct BombCase {
  const char* name;
  Bytes bytes;
  uint64_t budget;
  HRESULT expected;
};

class GifBombTest : public ::testing::TestWithParam<BombCase> {};

TEST_P(GifBombTest, WholeImageBuffersAreBounded) {
  const BombCase& c = GetParam();
  // Named, so that the limits stay in force until the decode below has finished.
  ScopedLimits limits(WithMemoryBudget(c.budget));
  // One row is enough to ask for, because an interlaced image needs its whole buffer whichever
  // rows are wanted.
  EXPECT_EQ(DecodeFirstRow(CreateGifDecoder, c.bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Budget, GifBombTest,
    ::testing::Values(BombCase{"claims_more_than_its_data_holds",
                               Gif({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 2, 2, 0x4C, 0x0A, 0,
                                    0x3B}),
                               1ull << 40, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                      BombCase{"beyond_the_budget", Interlaced(EncodedFrames(1, 40, 30)), 1199,
                               WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                      BombCase{"within_the_budget", Interlaced(EncodedFrames(1, 40, 30)), 1200, S_OK},
                      // A dot drawn on a 1000x1000 screen: the screen is held whole.
                      BombCase{"screen_beyond_the_budget", DotOnScreen(1000), 12'000'000 - 1,
                               WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                      BombCase{"screen_within_the_budget", DotOnScreen(1000), 12'000'000, S_OK}),
    [](const auto& info) { return std::string(info.param.name); });

// Each frame starts where the walk at opening found it, not from the top.
TEST(GifDecodeTest, FramesInOrderReadTheFileAboutOnce) {
  const Bytes gif = EncodedFrames(400, 1, 1);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, gif, &frames), S_OK);
  ASSERT_EQ(frames.size(), 400u);
  // 399 is odd, so the last frame holds index 1; a decoder returning frame 0 again would give 0.
  EXPECT_EQ(frames[399].pixels, Bytes{1});
  const uint64_t read = BytesReadDecodingAll(CreateGifDecoder, gif);
  EXPECT_GT(read, 0u);
  // Reading from the top for each of 400 frames would cost about 200 times the file size. The
  // factor of 4 leaves room for the walk at opening and for buffered reads.
  EXPECT_LT(read, 4 * gif.size());
}

TEST(GifDecodeTest, AnImageWithoutAnyColorTableGetsAGrayRamp) {
  // A 2x1 image of index 1, no global and no local table.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0,    0,    0, 0x2C, 0,
                     0,   0,   0,   2,   0,   1,   0, 0, 2, 2, 0x4C, 0x0A, 0, 0x3B};
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, gif, &frames), S_OK);
  ASSERT_EQ(frames[0].palette.size(), 256u);
  EXPECT_EQ(frames[0].palette[1], 0xFF010101u);
  EXPECT_EQ(frames[0].pixels, (std::vector<BYTE>{1, 1}));
}

TEST(GifDecodeTest, LooksLikeGifKnowsBothVersions) {
  EXPECT_TRUE(LooksLikeGif(reinterpret_cast<const BYTE*>("GIF87a"), 6));
  EXPECT_TRUE(LooksLikeGif(reinterpret_cast<const BYTE*>("GIF89a"), 6));
  // The version is compared as well as the first three letters, and five bytes are too few to
  // decide on.
  EXPECT_FALSE(LooksLikeGif(reinterpret_cast<const BYTE*>("GIF88a"), 6));
  EXPECT_FALSE(LooksLikeGif(reinterpret_cast<const BYTE*>("GIF89"), 5));
}

}  // namespace
