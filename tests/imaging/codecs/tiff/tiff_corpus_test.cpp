// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The shared corpus through the TIFF decoder: what the manifest says
// decodes does, at its size and frame count; what it says to refuse is
// refused; pixels agree with libtiff's own RGBA reader.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>

#include "imaging/codecs/tiff/tiff_codec.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Serves both the instantiation below and the presence test, so the two look at the same list.
std::vector<ManifestRow> TiffRows() { return CodecRows("tiff", {".tif", ".tiff"}); }

class TiffCorpus : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(TiffCorpus, DecodesOrRefusesAsListed) {
  const ManifestRow& row = GetParam();
  std::vector<Image> frames;
  // Bands of 64 rows, as encoders pull them.
  ExpectAsListed(row, DecodeImages(CreateTiffDecoder, ReadFileBytes(row.Path()), &frames, 64), frames);
}

INSTANTIATE_TEST_SUITE_P(Manifest, TiffCorpus, ::testing::ValuesIn(TiffRows()),
                         [](const auto& info) { return CaseName(info.param.file); });
// Without the corpus there may be no rows, and GoogleTest reports a parameterized suite without
// instances as a failure. This line permits it; HasTiffRows still fails if the corpus is there but
// lists no TIFF.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TiffCorpus);

TEST(TiffCorpusPresence, HasTiffRows) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  EXPECT_FALSE(TiffRows().empty());
}

// Our pixels as libtiff's RGBA reader gives them: 8-bit RGBA, alpha
// premultiplied; null when the format is not one of the 8-bit kinds.
bool ToReaderRgba(const Image& image, std::vector<uint8_t>* rgba) {
  const PixelFormatInfo* info = FindPixelFormat(image.format);
  const std::string channels = info->channels;
  const unsigned bits = info->bitsPerChannel;
  // Images of several channels must have 8-bit samples to be compared. Single-channel ones may
  // have narrower samples, which are unpacked and widened below.
  if (info->IsHdr() || (bits != 8 && channels.size() > 1)) return false;
  rgba->assign(size_t{image.width} * image.height * 4, 0);
  const UINT stride = image.stride();
  for (UINT y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + size_t{stride} * y;
    for (UINT x = 0; x < image.width; ++x) {
      uint8_t* out = rgba->data() + (size_t{y} * image.width + x) * 4;
      if (channels == "K" || channels == "I") {
        const uint64_t bit = uint64_t{x} * bits;
        // Samples are packed from the high bit down. With 2-bit samples, x = 5 starts at bit 10,
        // so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const unsigned v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (channels == "I") {
          // at() throws on an index beyond the palette instead of reading stray memory. A WICColor
          // is 0xAARRGGBB, so red is 16 bits up; its alpha is not used.
          const WICColor c = image.palette.at(v);
          out[0] = static_cast<uint8_t>(c >> 16), out[1] = static_cast<uint8_t>(c >> 8),
          out[2] = static_cast<uint8_t>(c);
        } else {
          // Stretches the sample to the full 8-bit range: a 4-bit 5 becomes 5 * 255 / 15 = 85, and
          // a 1-bit 1 becomes 255.
          out[0] = out[1] = out[2] = static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
        }
        out[3] = 255;
        continue;
      }
      const uint8_t* p = row + size_t{x} * channels.size();
      // A fourth channel is taken as alpha; three channels count as opaque.
      const unsigned a = channels.size() == 4 ? p[3] : 255;
      for (int c = 0; c < 3; ++c) {
        // Straight alpha is multiplied in and rounded to nearest by the 127: colour 3 at alpha 128
        // gives (384 + 127) / 255 = 2. Premultiplied or opaque pixels pass through unchanged.
        out[c] = info->premultiplied || a == 255 ? p[c] : static_cast<uint8_t>((p[c] * a + 127) / 255);
      }
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return true;
}

// The given directory through libtiff, four bytes a pixel from the top row down. The result is
// empty when the file, the directory or the pixels cannot be read, which the caller notices as a
// size mismatch.
std::vector<uint8_t> ReaderRgba(const std::filesystem::path& path, unsigned directory, UINT width,
                                UINT height) {
  std::vector<uint8_t> rgba;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return rgba;
  std::vector<uint32_t> raster(size_t{width} * height);
  // The orientation is asked for because libtiff's plain RGBA call puts the first row at the
  // bottom. The final 1 makes it stop at the first error rather than return a partly filled
  // raster.
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory)) &&
      TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    for (uint32_t word : raster) {
      // libtiff packs a pixel into one 32-bit word; its macros take the channels out whatever the
      // host's byte order.
      for (uint32_t v : {TIFFGetR(word), TIFFGetG(word), TIFFGetB(word), TIFFGetA(word)}) {
        rgba.push_back(static_cast<uint8_t>(v));
      }
    }
  }
  TIFFClose(tif);
  return rgba;
}

// frame is both the index among our decoded frames and libtiff's directory number. The decoder
// leaves out reduced-resolution directories, so a file can be listed only for a frame with none of
// those ahead of it.
struct ReaderCase {
  const char* file;
  unsigned frame;
  int tolerance;  // 1 where straight alpha or 16-bit colour maps are rounded differently
};

class TiffAgreesWithReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TiffAgreesWithReader, SamePixels) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const ReaderCase& c = GetParam();
  const auto path = CorpusDir() / c.file;
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, ReadFileBytes(path), &frames, 64), S_OK);
  // Must hold before frames is indexed below.
  ASSERT_LT(c.frame, frames.size());
  const Image& image = frames[c.frame];
  std::vector<uint8_t> ours;
  ASSERT_TRUE(ToReaderRgba(image, &ours)) << FindPixelFormat(image.format)->name;
  const std::vector<uint8_t> theirs = ReaderRgba(path, c.frame, image.width, image.height);
  // Stops here on differing sizes, as the loop indexes both buffers by the length of ours.
  ASSERT_EQ(ours.size(), theirs.size());
  int worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int{ours[i]} - int{theirs[i]});
    // The strict comparison keeps the first byte with the largest difference. Offset 42, for
    // example, is reported as pixel 10, channel 2, which is blue.
    if (d > worst) worst = d, worstAt = i;
  }
  EXPECT_LE(worst, c.tolerance) << "pixel " << worstAt / 4 << " channel " << worstAt % 4;
}

INSTANTIATE_TEST_SUITE_P(
    EightBit, TiffAgreesWithReader,
    ::testing::Values(
        ReaderCase{"tiff/rgb-3c-8b.tiff", 0, 0}, ReaderCase{"tiff/minisblack-1c-8b.tiff", 0, 0},
        ReaderCase{"tiff/miniswhite-1c-1b.tiff", 0, 0}, ReaderCase{"tiff/palette-1c-8b.tiff", 0, 1},
        ReaderCase{"tiff/flower-palette-02.tif", 0, 1}, ReaderCase{"tiff/hopper2I.tif", 0, 0},
        ReaderCase{"tiff/minisblack-2c-8b-alpha.tiff", 0, 0}, ReaderCase{"tiff/strike.tif", 0, 0},
        ReaderCase{"tiff/seq-4c-8b-rgba-unassoc-50969cda.tiff", 0, 1},
        ReaderCase{"tiff/quad-tile.jpg.tiff", 0, 0}, ReaderCase{"tiff/ycbcr-cat.tif", 0, 0},
        ReaderCase{"tiff/smallliz.tif", 0, 0}, ReaderCase{"tiff/oxford.tif", 0, 0},
        ReaderCase{"tiff/rgb.tiled.u1.tif", 1, 0}, ReaderCase{"tiff/rgb.separate.tiled.u1.tif", 1, 0},
        ReaderCase{"tiff/hopper_lzw.tif", 0, 0}, ReaderCase{"tiff/hopper_lzma.tif", 0, 0},
        ReaderCase{"tiff/hopper_webp.tif", 0, 0}, ReaderCase{"tiff/hopper_bigtiff.tif", 0, 0},
        ReaderCase{"tiff/hopper.Lab.tif", 0, 0}, ReaderCase{"tiff/fax2d.tif", 0, 0},
        ReaderCase{"tiff/compression.tif", 0, 0}, ReaderCase{"tiff/compression.tif", 1, 0},
        ReaderCase{"tiff/multipage.tiff", 2, 1}, ReaderCase{"tiff/lzw-single-strip.tiff", 0, 0}),
    [](const auto& info) {
      // The frame number is part of the name because compression.tif is listed twice, for frames 0
      // and 1.
      return CaseName(std::string(info.param.file) + "_" + std::to_string(info.param.frame));
    });

}  // namespace
}  // namespace vexmora::test
