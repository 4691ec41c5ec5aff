// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL codec against libjxl's own tools and test files: djxl and
// jxlinfo read what we write with the colour encoding we meant, and every
// file of libjxl's test data that djxl decodes, we decode too.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/com/orientation.h"
#include "imaging/pixels/color_meaning.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Encodes small synthetic images and decodes installed or freshly made JPEG XL files, then holds
// the results against what command line tools say or write. Files pass between the codec and the
// tools through a TempDir, and a tool's verdict is its exit status, its printed text or the file
// it leaves. A test whose tools or data are absent is skipped, so a run without them checks
// nothing here. Gradient feeds the encoding test; the others start from files on disk.
const fs::path kTestData = "/usr/share/libjxl-testdata/jxl";

// The format must be one that FindPixelFormat knows, since its result is used unchecked. Integer
// formats get bytes that step by 7 and wrap at 256; 32-bit floats get the bytes 00 00 00 3F, which
// little-endian is 0.5 in each sample, alpha included.
Image Gradient(const GUID& format, UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  image.pixels.resize(size_t{image.stride()} * height);
  const bool floats = FindPixelFormat(format)->bitsPerChannel == 32;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = floats ? BYTE(i % 4 == 3 ? 0x3F : 0) : BYTE(i * 7);  // floats: 0.5 and 0
  }
  return image;
}

TEST(JxlTools, JxlinfoAndDjxlReadTheColorEncodingWeWrite) {
  if (!Installed("jxlinfo --help") || !Installed("djxl --help"))
    GTEST_SKIP() << "libjxl-tools is not installed";
  const struct {
    const char* name;
    GUID format;
    bool lossless;
    const char* states;
  } cases[] = {
      {"srgb8", GUID_WICPixelFormat24bppRGB, false, "sRGB transfer function"},
      {"rgba16-lossless", GUID_WICPixelFormat64bppRGBA, true, "16-bit RGBA"},
      {"float-linear", GUID_WICPixelFormat128bppRGBAFloat, false, "Linear transfer function"},
      {"gray8", GUID_WICPixelFormat8bppGray, true, "Grayscale"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    EncodeSettings settings;
    settings.options = {BoolOption(L"Lossless", c.lossless)};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(EncodeImages(CreateJxlEncoder, {Gradient(c.format, 24, 16)}, settings, &bytes), S_OK) << c.name;
    const fs::path file = dir / (std::string(c.name) + ".jxl");
    WriteFileBytes(file, bytes);
    std::string info;
    ASSERT_EQ(RunCommand("jxlinfo " + Quoted(file.string()), &info), 0) << c.name << ": " << info;
    EXPECT_NE(info.find(c.states), std::string::npos) << c.name << ": " << info;
    // Neither word contains the other, so a plain substring search tells the two modes apart.
    EXPECT_NE(info.find(c.lossless ? "lossless" : "lossy"), std::string::npos) << c.name << ": " << info;
    // djxl writes float samples to PFM only.
    const bool floats = FindPixelFormat(c.format)->bitsPerChannel == 32;
    // djxl picks its output format from the extension. Later cases overwrite the same name, as
    // only the exit status is checked.
    const fs::path out = dir / (floats ? "out.pfm" : "out.png");
    std::string output;
    EXPECT_EQ(RunCommand("djxl " + Quoted(file.string()) + " " + Quoted(out.string()), &output), 0)
        << c.name << ": " << output;
  }
}

TEST(JxlTools, EveryTestFileDjxlDecodesWeDecode) {
  if (!fs::is_directory(kTestData) || !Installed("djxl --help"))
    GTEST_SKIP() << "libjxl-testdata or djxl missing";
  TempDir dir;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kTestData)) {
    if (entry.path().extension() != ".jxl") continue;
    const bool theirs =
        RunCommand("djxl " + Quoted(entry.path().string()) + " " + Quoted((dir / "out.ppm").string())) == 0;
    std::vector<Image> decoded;
    // Our decoder runs on the files djxl refuses too, but its result is not judged there: a file
    // that only we can read is no failure.
    const HRESULT ours = DecodeImages(CreateJxlDecoder, ReadFileBytes(entry.path()), &decoded);
    if (theirs) {
      EXPECT_EQ(ours, S_OK) << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 3u) << "too few of libjxl's files decoded to mean anything";
}

TEST(JxlTools, AJpegRecompressedByCjxlReadsWithItsOrientationReportedNotApplied) {
  const fs::path jpeg = CorpusDir() / "other" / "hopper_orientation_6.jpg";
  if (CorpusDir().empty() || !fs::exists(jpeg)) GTEST_SKIP() << "no corpus at ../shared/corpus";
  if (!Installed("cjxl --help") || !Installed("djxl --help")) GTEST_SKIP() << "libjxl-tools is not installed";
  TempDir dir;
  const fs::path file = dir / "turned.jxl";
  std::string output;
  ASSERT_EQ(RunCommand("cjxl " + Quoted(jpeg.string()) + " " + Quoted(file.string()), &output), 0) << output;
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateJxlDecoder, ReadFileBytes(file), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  EXPECT_EQ(OrientationOf(frame.get()), 6u);
  // djxl turns the pixels upright; ours are as stored: turned 90 degrees
  // clockwise (orientation 6), they are djxl's.
  Image ours;
  ASSERT_EQ(ReadImage(frame.get(), &ours), S_OK);
  // The comparison below steps 3 bytes a pixel in R, G, B order, which is how a binary PPM stores
  // its samples.
  ASSERT_EQ(ours.format, GUID_WICPixelFormat24bppRGB);
  const fs::path ppm = dir / "upright.ppm";
  ASSERT_EQ(RunCommand("djxl " + Quoted(file.string()) + " " + Quoted(ppm.string()), &output), 0) << output;
  const std::vector<uint8_t> theirs = ReadFileBytes(ppm);
  ASSERT_GT(theirs.size(), ours.pixels.size());
  // The samples end the PPM, so counting back from the end finds them without parsing the text
  // header. This needs both images to hold the same number of bytes: 3 a pixel, rows unpadded.
  const uint8_t* upright = theirs.data() + theirs.size() - ours.pixels.size();
  const UINT w = ours.width, h = ours.height;  // stored; shown h wide, w high
  size_t differ = 0;
  // For a stored image 2 wide and 3 high, shown 3 wide and 2 high, shown (0, 0) comes from stored
  // (0, 2), the bottom left, and shown (2, 1) from stored (1, 0), the top right.
  for (UINT y = 0; y < w; ++y) {
    for (UINT x = 0; x < h; ++x) {
      // Shown (x, y) is stored (y, h - 1 - x).
      const uint8_t* stored = ours.pixels.data() + (size_t{h - 1 - x} * w + y) * 3;
      differ += std::memcmp(stored, upright + (size_t{y} * h + x) * 3, 3) != 0;
    }
  }
  EXPECT_EQ(differ, 0u);
}

TEST(JxlTools, LibjxlsPqGradientReadsAsPq) {
  const fs::path file = kTestData / "pq_gradient.jxl";
  if (!fs::exists(file)) GTEST_SKIP() << "libjxl-testdata is not installed";
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateJxlDecoder, ReadFileBytes(file), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ColorMeaning meaning;
  ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
  EXPECT_EQ(meaning.transfer, Transfer::Pq);
  GUID format;
  ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
  // Eight bits are too few for PQ's range without visible steps, so a narrower format would lose
  // detail even with the transfer reported right.
  EXPECT_EQ(FindPixelFormat(format)->bitsPerChannel, 16u) << "PQ codes at 16 bits";
}

}  // namespace
}  // namespace vexmora::test
