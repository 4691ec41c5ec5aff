// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Thumbnails through the imaging layer: every decodable HD Photo file of the
// corpus gives a PNG of the fitted size, a large image is read at 1/16 and
// still shows the same picture, and a bad file leaves nothing behind.

#include "thumbnailer/thumbnail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/io/utf8.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::thumbnail {
namespace {

namespace fs = std::filesystem;
using test::Image;

class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               factory_.put_void()),
              S_OK);
  }
  void TearDown() override {
    factory_.reset();
    CoUninitialize();
  }

  HRESULT Write(const fs::path& input, UINT size, ThumbnailReport* report = nullptr) {
    return WriteThumbnail(factory_.get(), Utf8ToWide(input.string()), size, Utf8ToWide(Output().string()),
                          report);
  }
  fs::path Output() const { return dir_ / "thumbnail.png"; }
  Image ReadOutput() const {
    std::vector<Image> frames;
    EXPECT_EQ(test::DecodeImages(CreatePngDecoder, test::ReadFileBytes(Output()), &frames), S_OK);
    return frames.empty() ? Image{} : frames[0];
  }

  ComPtr<IWICImagingFactory> factory_;
  test::TempDir dir_;
};

TEST_F(ThumbnailTest, EveryDecodableHdPhotoFileGivesAPngOfTheFittedSize) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  std::vector<test::ManifestRow> rows = test::ManifestRows("jxr");
  for (const test::ManifestRow& row : test::ManifestRows("hdr"))
    if (row.file.ends_with(".jxr")) rows.push_back(row);
  for (const test::ManifestRow& row : rows) {
    if (!row.decodable) continue;
    SCOPED_TRACE(row.file);
    for (const UINT size : {32u, 128u}) {
      ThumbnailReport report;
      ASSERT_EQ(Write(row.Path(), size, &report), S_OK);
      // As shown: a rotating orientation swaps the stored sides.
      EXPECT_TRUE(report.image == (Size{row.width, row.height}) ||
                  report.image == (Size{row.height, row.width}));
      const Size fitted = FitWithin(report.image, size);
      EXPECT_EQ(report.written, fitted);
      const Image png = ReadOutput();
      EXPECT_EQ(png.width, fitted.width);
      EXPECT_EQ(png.height, fitted.height);
    }
  }
}

TEST_F(ThumbnailTest, ABadFileWritesNothingAndLeavesAnOldThumbnailAlone) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  for (const char* bad : {"bad/corrupted.wdp", "bad/corrupted2.wdp", "jxr/no-such-file.jxr"}) {
    SCOPED_TRACE(bad);
    fs::remove(Output());
    EXPECT_TRUE(FAILED(Write(test::CorpusDir() / bad, 128)));
    EXPECT_FALSE(fs::exists(Output()));
    test::WriteFileBytes(Output(), old);
    EXPECT_TRUE(FAILED(Write(test::CorpusDir() / bad, 128)));
    EXPECT_EQ(test::ReadFileBytes(Output()), old);
  }
  // Nothing else was left in the folder, no temporary either.
  fs::remove(Output());
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A 512 x 384 gradient with a dark square in one corner, as lossless HD Photo.
std::vector<uint8_t> LargeHdPhoto(Image* image) {
  image->width = 512;
  image->height = 384;
  image->format = GUID_WICPixelFormat24bppBGR;
  image->pixels.resize(size_t{image->width} * image->height * 3);
  for (UINT y = 0; y < image->height; ++y) {
    for (UINT x = 0; x < image->width; ++x) {
      BYTE* px = &image->pixels[(size_t{y} * image->width + x) * 3];
      const bool corner = x < 128 && y < 128;
      px[0] = corner ? 10 : BYTE(x / 2);
      px[1] = corner ? 10 : BYTE(y * 255 / 383);
      px[2] = corner ? 10 : 200;
    }
  }
  test::EncodeSettings settings;
  settings.options = {test::BoolOption(L"Lossless", true)};
  std::vector<uint8_t> bytes;
  EXPECT_EQ(test::EncodeImages(CreateJxrEncoder, {*image}, settings, &bytes), S_OK);
  return bytes;
}

// The reduced decode is taken only where it is at least as large as the
// thumbnail, and shows what an area average of the whole image shows.
TEST_F(ThumbnailTest, ALargeHdPhotoIsReadAtOneSixteenthWhereThatSuffices) {
  Image image;
  const fs::path input = dir_ / "large.jxr";
  test::WriteFileBytes(input, LargeHdPhoto(&image));

  ThumbnailReport report;
  ASSERT_EQ(Write(input, 32, &report), S_OK);
  EXPECT_TRUE(report.reduced);
  EXPECT_EQ(report.decoded, (Size{32, 24}));
  EXPECT_EQ(report.written, (Size{32, 24}));
  const Image reduced = ReadOutput();

  std::vector<BYTE> expected;  // the whole image's area average, as BGRA
  BoxReduction whole({image.width, image.height}, {32, 24});
  std::vector<BYTE> row(image.width * 4, 255);
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x)
      std::copy_n(&image.pixels[(size_t{y} * image.width + x) * 3], 3, &row[x * 4]);
    whole.AddRow(row.data());
  }
  ASSERT_EQ(reduced.format, GUID_WICPixelFormat24bppBGR);
  ASSERT_EQ(reduced.pixels.size(), size_t{32} * 24 * 3);
  double error = 0;
  for (size_t i = 0; i < size_t{32} * 24; ++i)
    for (int c = 0; c < 3; ++c) error += std::abs(reduced.pixels[i * 3 + c] - whole.Pixels()[i * 4 + c]);
  EXPECT_LT(error / (32 * 24 * 3), 4.0);

  ASSERT_EQ(Write(input, 64, &report), S_OK);
  EXPECT_FALSE(report.reduced);
  EXPECT_EQ(report.decoded, (Size{512, 384}));
  EXPECT_EQ(report.written, (Size{64, 48}));
  // A thumbnail as large as the image is the image.
  ASSERT_EQ(Write(input, 512, &report), S_OK);
  EXPECT_FALSE(report.reduced);
  EXPECT_EQ(ReadOutput().pixels, image.pixels);
}

}  // namespace
}  // namespace vexmora::thumbnail
