// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the TIFF encoder writes, read by other programs: libtiff's tiffinfo
// and tiffcmp, and Pillow. Each test skips, saying so, where its tool is
// not installed.

#include <gtest/gtest.h>

#include <string>

#include "imaging/codecs/tiff/tiff_codec.h"
#include "tests/imaging/codecs/tiff/tiff_test_images.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Pillow's raw samples of the image's first frame into raw; output receives
// its mode, size and frame count ("RGB 37 29 2").
int PillowDump(const std::filesystem::path& image, const std::filesystem::path& raw, std::string* output) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
      "open(sys.argv[2], 'wb').write(im.tobytes())\nprint(im.mode, im.size[0], im.size[1], im.n_frames)\n";
  return RunCommand(std::string(kPython) + " -c \"" + script + "\" " + Quoted(image) + " " + Quoted(raw),
                    output);
}

std::filesystem::path WriteTiff(const TempDir& dir, const std::string& name, const std::vector<Image>& frames,
                                uint8_t method = 0) {
  EncodeSettings settings;
  settings.options = {ByteOption(L"TiffCompressionMethod", method)};
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodeImages(CreateTiffEncoder, frames, settings, &bytes), S_OK);
  WriteFileBytes(dir / name, bytes);
  return dir / name;
}

class TiffInfoReads : public ::testing::TestWithParam<GUID> {};

TEST_P(TiffInfoReads, EveryNativeFormat) {
  if (!Installed("command -v tiffinfo")) GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
  TempDir dir;
  const auto path =
      WriteTiff(dir, "out.tif", {NoiseImage(GetParam(), 33, 21, 1), NoiseImage(GetParam(), 5, 3, 2)});
  std::string output;
  EXPECT_EQ(RunCommand("tiffinfo -D " + Quoted(path), &output), 0) << output;
  EXPECT_EQ(output.find("rror"), std::string::npos) << output;
  EXPECT_EQ(output.find("arning"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffInfoReads, ::testing::ValuesIn(TiffNativeFormats()),
                         [](const auto& info) { return CaseName(FindPixelFormat(info.param)->name); });

class TiffCmpAgrees : public ::testing::TestWithParam<GUID> {};

// libtiff's tiffcp undoes each of our compressions to the samples of our
// uncompressed file. (tiffcmp compares samples only when the compression
// tags agree.)
TEST_P(TiffCmpAgrees, AcrossCompressions) {
  if (!Installed("command -v tiffcmp") || !Installed("command -v tiffcp")) {
    GTEST_SKIP() << "tiffcmp and tiffcp (libtiff-tools) are not installed";
  }
  TempDir dir;
  const Image image = NoiseImage(GetParam(), 45, 130, 3);
  const std::string plain = Quoted(WriteTiff(dir, "plain.tif", {image}, 1));
  const std::string unpacked = Quoted(dir / "unpacked.tif");
  for (uint8_t method : {0, 2, 4}) {
    const std::string packed = Quoted(WriteTiff(dir, "packed.tif", {image}, method));
    std::string output;
    ASSERT_EQ(RunCommand("tiffcp -c none " + packed + " " + unpacked, &output), 0) << output;
    // Silence too: a differing tag ends the comparison with status 0.
    EXPECT_EQ(RunCommand("tiffcmp " + plain + " " + unpacked, &output), 0) << int{method};
    EXPECT_EQ(output, "") << int{method};
  }
  // And it does notice a difference.
  const std::string other = Quoted(WriteTiff(dir, "other.tif", {NoiseImage(GetParam(), 45, 130, 4)}, 1));
  EXPECT_NE(RunCommand("tiffcmp " + plain + " " + other), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffCmpAgrees,
                         ::testing::Values(GUID_WICPixelFormat24bppRGB, GUID_WICPixelFormat16bppGray,
                                           GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat96bppRGBFloat,
                                           GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat40bppCMYKAlpha),
                         [](const auto& info) { return CaseName(FindPixelFormat(info.param)->name); });

struct PillowCase {
  GUID format;
  const char* mode;
};

class PillowReads : public ::testing::TestWithParam<PillowCase> {};

// Pillow's mode, frame count and raw bytes for what it decodes.
TEST_P(PillowReads, SamePixels) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow for /usr/bin/python3 is missing";
  TempDir dir;
  const Image image = NoiseImage(GetParam().format, 37, 29, 5);
  const auto path = WriteTiff(dir, "out.tif", {image, image});
  std::string output;
  ASSERT_EQ(PillowDump(path, dir / "pixels.raw", &output), 0) << output;
  EXPECT_EQ(output, std::string(GetParam().mode) + " 37 29 2\n");
  EXPECT_TRUE(ReadFileBytes(dir / "pixels.raw") == image.pixels) << "Pillow's pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, PillowReads,
                         ::testing::Values(PillowCase{GUID_WICPixelFormat24bppRGB, "RGB"},
                                           PillowCase{GUID_WICPixelFormat8bppGray, "L"},
                                           PillowCase{GUID_WICPixelFormat16bppGray, "I;16"},
                                           PillowCase{GUID_WICPixelFormat32bppRGBA, "RGBA"},
                                           PillowCase{GUID_WICPixelFormatBlackWhite, "1"},
                                           PillowCase{GUID_WICPixelFormat8bppIndexed, "P"},
                                           PillowCase{GUID_WICPixelFormat32bppCMYK, "CMYK"}),
                         [](const auto& info) { return CaseName(FindPixelFormat(info.param.format)->name); });

struct CorpusCase {
  const char* file;
  bool bigEndian16;  // Pillow hands 16-bit samples over in the file's byte order
};

class PillowAgrees : public ::testing::TestWithParam<CorpusCase> {};

// Corpus files libtiff's RGBA reader cannot judge (16-bit, CMYK), against
// Pillow's raw samples.
TEST_P(PillowAgrees, OnCorpusSamples) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow for /usr/bin/python3 is missing";
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const auto path = CorpusDir() / GetParam().file;
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateTiffDecoder, ReadFileBytes(path), &frames, 64), S_OK);
  std::vector<uint8_t> ours = frames[0].pixels;
  if (GetParam().bigEndian16) {
    for (size_t i = 0; i + 1 < ours.size(); i += 2) std::swap(ours[i], ours[i + 1]);
  }
  TempDir dir;
  std::string output;
  ASSERT_EQ(PillowDump(path, dir / "pixels.raw", &output), 0) << output;
  EXPECT_TRUE(ReadFileBytes(dir / "pixels.raw") == ours) << "Pillow's samples differ";
}

INSTANTIATE_TEST_SUITE_P(Corpus, PillowAgrees,
                         ::testing::Values(CorpusCase{"tiff/minisblack-1c-16b.tiff", true},
                                           CorpusCase{"tiff/flower-separated-contig-08.tif", false},
                                           CorpusCase{"tiff/tiff_strip_cmyk_jpeg.tif", false}),
                         [](const auto& info) { return CaseName(info.param.file); });

}  // namespace
}  // namespace vexmora::test
