// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The decoder over the shared corpus: what MANIFEST.tsv promises, and
// pixels against Pillow's decoding where Pillow reads the file.
#include <gtest/gtest.h>

#include "imaging/codecs/bmp/bmp_codec.h"
#include "tests/imaging/codecs/bmp/rgba_reference.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

std::vector<ManifestRow> BmpRows() { return CodecRows("bmp", {".bmp"}); }

class BmpCorpus : public ::testing::TestWithParam<ManifestRow> {};

// Decodes whole and in bands of 7 rows; both must agree.
TEST_P(BmpCorpus, DecodesAsTheManifestSays) {
  const ManifestRow& row = GetParam();
  const std::vector<uint8_t> bytes = ReadFileBytes(row.Path());
  std::vector<Image> whole, banded;
  const HRESULT hr = DecodeImages(CreateBmpDecoder, bytes, &whole);
  const HRESULT bandedHr = DecodeImages(CreateBmpDecoder, bytes, &banded, 7);
  EXPECT_EQ(hr, bandedHr);
  if (!ExpectAsListed(row, hr, whole)) return;
  ASSERT_EQ(banded.size(), whole.size());
  EXPECT_EQ(whole[0].pixels, banded[0].pixels);
}

INSTANTIATE_TEST_SUITE_P(Manifest, BmpCorpus, ::testing::ValuesIn(BmpRows()),
                         [](const auto& info) { return CaseName(info.param.file); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BmpCorpus);

TEST(BmpCorpusPresent, HasBmpRows) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus next to the source tree";
  EXPECT_GT(BmpRows().size(), 20u);
}

Image DecodeFile(const std::string& name) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateBmpDecoder, ReadFileBytes(CorpusDir() / name), &frames), S_OK) << name;
  return frames.empty() ? Image{} : frames[0];
}

struct PixelCase {
  const char* file;         // decoded by us, relative to the corpus
  const char* reference;    // decoded by Pillow: the same picture
  GUID format;              // what we decode it to
  int tolerance;            // per channel: 5 and 6-bit fields scale either way
  bool opaqueOnly = false;  // compare only where ours is opaque
};

class BmpPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(BmpPixels, MatchPillow) {
  const PixelCase& c = GetParam();
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  if (!HavePillow()) GTEST_SKIP() << "no /usr/bin/python3 with Pillow";
  const Image ours = DecodeFile(c.file);
  EXPECT_EQ(ours.format, c.format);
  const std::optional<Rgba> reference = PillowRgba(CorpusDir() / c.reference);
  ASSERT_TRUE(reference) << "Pillow did not read " << c.reference;
  const Rgba rgba = ToRgba(ours);
  EXPECT_EQ(FirstDifference(rgba, *reference, c.tolerance, c.opaqueOnly ? &rgba : nullptr), "");
}

const PixelCase kPixelCases[] = {
    {"bmp/pal1.bmp", "bmp/pal1.bmp", GUID_WICPixelFormat1bppIndexed, 0},
    {"bmp/pal1wb.bmp", "bmp/pal1wb.bmp", GUID_WICPixelFormat1bppIndexed, 0},
    {"bmp/pal4.bmp", "bmp/pal4.bmp", GUID_WICPixelFormat4bppIndexed, 0},
    // Pillow 9.4 misreads RLE4 runs; the plain 4-bit file holds the same picture.
    {"bmp/pal4rle.bmp", "bmp/pal4.bmp", GUID_WICPixelFormat4bppIndexed, 0},
    {"bmp/pal8.bmp", "bmp/pal8.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8-0.bmp", "bmp/pal8-0.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8rle.bmp", "bmp/pal8rle.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8topdown.bmp", "bmp/pal8topdown.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8os2.bmp", "bmp/pal8os2.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8v4.bmp", "bmp/pal8v4.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8v5.bmp", "bmp/pal8v5.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8w125.bmp", "bmp/pal8w125.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/pal8offs.bmp", "bmp/pal8offs.bmp", GUID_WICPixelFormat8bppIndexed, 0},
    {"bmp/rgb16.bmp", "bmp/rgb16.bmp", GUID_WICPixelFormat16bppBGR555, 1},
    {"bmp/rgb16-565.bmp", "bmp/rgb16-565.bmp", GUID_WICPixelFormat16bppBGR565, 1},
    {"bmp/Info_X1_R5_G5_B5_Top_Down.bmp", "bmp/Info_X1_R5_G5_B5_Top_Down.bmp", GUID_WICPixelFormat16bppBGR555,
     1},
    {"bmp/rgb24.bmp", "bmp/rgb24.bmp", GUID_WICPixelFormat24bppBGR, 0},
    {"bmp/rgb24prof.bmp", "bmp/rgb24prof.bmp", GUID_WICPixelFormat24bppBGR, 0},
    {"bmp/rgb32.bmp", "bmp/rgb32.bmp", GUID_WICPixelFormat32bppBGR, 0},
    {"bmp/rgb32fakealpha.bmp", "bmp/rgb32fakealpha.bmp", GUID_WICPixelFormat32bppBGR, 0},
    // Pillow refuses these layouts; the suite draws the same picture in them.
    {"bmp/rgb32bf.bmp", "bmp/rgb24.bmp", GUID_WICPixelFormat32bppBGR, 0},
    {"bmp/rgb32-111110.bmp", "bmp/rgb24.bmp", GUID_WICPixelFormat32bppBGR, 1},
    {"bmp/rgba32.bmp", "bmp/rgb24.bmp", GUID_WICPixelFormat32bppBGRA, 0, true},
    {"bmp/rgba32abf.bmp", "bmp/rgb24.bmp", GUID_WICPixelFormat32bppBGRA, 0, true},
    {"bmp/rgba16-4444.bmp", "bmp/rgb24.bmp", GUID_WICPixelFormat32bppBGRA, 8, true},
    // Codes skip some pixels, which decode transparent; the rest match.
    {"bmp/pal4rletrns.bmp", "bmp/pal4.bmp", GUID_WICPixelFormat32bppBGRA, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Corpus, BmpPixels, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST(BmpCorpusProfile, EmbeddedProfileBecomesAColorContext) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const Image image = DecodeFile("bmp/rgb24prof.bmp");
  ASSERT_EQ(image.profiles.size(), 1u);
  const IccProfile& profile = image.profiles[0];
  ASSERT_EQ(profile.size(), 3048u);
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");  // the ICC signature
  EXPECT_TRUE(DecodeFile("bmp/pal8v5.bmp").profiles.empty()) << "an sRGB V5 header embeds nothing";
}

}  // namespace
}  // namespace vexmora::test
