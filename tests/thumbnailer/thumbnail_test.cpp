// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Thumbnails through the imaging layer: every decodable HD Photo file of the
// corpus gives a PNG of the fitted size, a large image is read as reduced as
// the size allows and still shows the same picture, and a bad file leaves
// nothing behind.

#include "thumbnailer/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/io/utf8.h"
#include "imaging/pixels/sample_math.h"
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

TEST_F(ThumbnailTest, ABadFileCreatesNothingAndEmptiesAGivenOutput) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const std::vector<uint8_t> old{0x89, 'P', 'N', 'G'};
  for (const char* bad : {"bad/corrupted.wdp", "bad/corrupted2.wdp", "jxr/no-such-file.jxr"}) {
    SCOPED_TRACE(bad);
    fs::remove(Output());
    EXPECT_TRUE(FAILED(Write(test::CorpusDir() / bad, 128)));
    EXPECT_FALSE(fs::exists(Output()));
    // What was there may be a stale preview of another file: it must not
    // pass for this one's.
    test::WriteFileBytes(Output(), old);
    EXPECT_TRUE(FAILED(Write(test::CorpusDir() / bad, 128)));
    EXPECT_TRUE(fs::exists(Output()));
    EXPECT_EQ(fs::file_size(Output()), 0u);
  }
  // Nothing else was left in the folder, no temporary either.
  fs::remove(Output());
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  // A link at the output's name: what it points at is not the output's to
  // empty.
  const std::vector<uint8_t> precious{'k', 'e', 'e', 'p'};
  test::WriteFileBytes(dir_ / "precious", precious);
  fs::create_symlink("precious", Output());
  EXPECT_TRUE(FAILED(Write(test::CorpusDir() / "bad/corrupted.wdp", 128)));
  EXPECT_EQ(test::ReadFileBytes(dir_ / "precious"), precious);
}

std::vector<uint8_t> LosslessHdPhoto(const Image& image) {
  test::EncodeSettings settings;
  settings.options = {test::BoolOption(L"Lossless", true)};
  std::vector<uint8_t> bytes;
  EXPECT_EQ(test::EncodeImages(CreateJxrEncoder, {image}, settings, &bytes), S_OK);
  return bytes;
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
  return LosslessHdPhoto(*image);
}

// An HDR screenshot's light as a ramp across: scRGB gray from 0 to 16
// (1280 nits), alpha opaque.
std::vector<uint8_t> HdrRampHdPhoto() {
  Image image;
  image.width = 256;
  image.height = 64;
  image.format = GUID_WICPixelFormat64bppRGBAHalf;
  image.pixels.resize(size_t{image.width} * image.height * 8);
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      const uint16_t light = FloatToHalf(16.0f * x / (image.width - 1));
      const uint16_t samples[4] = {light, light, light, FloatToHalf(1.0f)};
      std::memcpy(&image.pixels[(size_t{y} * image.width + x) * 8], samples, 8);
    }
  }
  return LosslessHdPhoto(image);
}

// A frame stored on its side is previewed upright: a TIFF stored dark on
// the left, shown turned a quarter clockwise, is dark at the top.
TEST_F(ThumbnailTest, AFrameStoredOnItsSideIsPreviewedUpright) {
  Image stored;
  stored.width = 64;
  stored.height = 32;
  stored.format = GUID_WICPixelFormat8bppGray;
  for (UINT y = 0; y < stored.height; ++y)
    for (UINT x = 0; x < stored.width; ++x) stored.pixels.push_back(x < 32 ? 10 : 240);
  struct Case {
    uint8_t transform;
    UINT width, height;
    bool darkFirst;  // the top half, or the left half when the preview is wide
  } cases[] = {{0x0, 16, 8, true}, {0x1, 8, 16, true}, {0x3, 8, 16, false}, {0x8, 16, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transform " << int(c.transform));
    test::EncodeSettings settings;
    settings.options = {test::ByteOption(L"BitmapTransform", c.transform)};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(test::EncodeImages(CreateTiffEncoder, {stored}, settings, &bytes), S_OK);
    const fs::path input = dir_ / "turned.tif";
    test::WriteFileBytes(input, bytes);
    ASSERT_EQ(Write(input, 16), S_OK);
    const Image preview = ReadOutput();
    ASSERT_EQ(preview.width, c.width);
    ASSERT_EQ(preview.height, c.height);
    const UINT bytesPerPixel = preview.stride() / preview.width;
    const bool wide = c.width > c.height;
    const BYTE first = preview.pixels[0];
    const BYTE last = preview.pixels[size_t{preview.height - 1} * preview.stride() +
                                     size_t{preview.width - 1} * bytesPerPixel];
    EXPECT_EQ(first < last, c.darkFirst) << (wide ? "left to right" : "top to bottom");
    const BYTE otherCorner = wide ? preview.pixels[size_t{preview.height - 1} * preview.stride()]
                                  : preview.pixels[size_t{preview.width - 1} * bytesPerPixel];
    EXPECT_EQ(otherCorner, first) << "the halves lie across the long side";
  }
}

// Light above SDR white is tone mapped as the converter maps it, not
// clipped: the ramp keeps rising across the preview and nothing is blown.
TEST_F(ThumbnailTest, AnHdrPreviewIsToneMappedNotClipped) {
  const fs::path input = dir_ / "hdr.jxr";
  test::WriteFileBytes(input, HdrRampHdPhoto());
  for (const UINT size : {64u, 256u}) {  // reduced, and whole
    SCOPED_TRACE(size);
    ThumbnailReport report;
    ASSERT_EQ(Write(input, size, &report), S_OK);
    EXPECT_EQ(report.reduced, size < 256);
    const Image preview = ReadOutput();
    ASSERT_GT(preview.width, 8u);
    const UINT bytes = preview.stride() / preview.width;  // BGR, or BGRA for the ramp's alpha
    const BYTE* row = &preview.pixels[size_t{preview.height / 2} * preview.stride()];
    // Rising, but for the one code the 8-bit dither may take back.
    for (UINT x = 1; x < preview.width; ++x) EXPECT_GE(row[x * bytes] + 1, row[(x - 1) * bytes]) << x;
    // Clipped, everything right of the first sixteenth would be 255.
    const UINT last = preview.width - 1, bright = preview.width / 8;
    EXPECT_LT(row[last * bytes], 255);
    EXPECT_LT(row[bright * bytes] + 20, row[last * bytes]);
  }
}

// The most reduced decode that still reaches the thumbnail's longer side,
// rounded up as the codec rounds it.
TEST(LargestReductionTest, IsTheLargestHalvingThatStillReachesTheLongerSide) {
  struct Case {
    Size image;
    UINT longSide;
    UINT divisor;
  };
  for (const Case& c : {Case{{8000, 6000}, 128, 16}, Case{{8000, 6000}, 500, 16}, Case{{8000, 6000}, 501, 8},
                        Case{{8000, 6000}, 512, 8}, Case{{8000, 6000}, 1000, 8}, Case{{8000, 6000}, 1001, 4},
                        Case{{8000, 6000}, 4000, 2}, Case{{8000, 6000}, 4001, 1}, Case{{6000, 8001}, 501, 16},
                        Case{{100000, 10}, 1, 16}, Case{{31, 31}, 16, 2}, Case{{31, 31}, 17, 1}}) {
    SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height << " to " << c.longSide);
    EXPECT_EQ(LargestReduction(c.image, c.longSide), c.divisor);
  }
}

// The most reduced averaging decode (1/16, 1/4) that still reaches the
// thumbnail's longer side, rounded up as the codec rounds it.
TEST(LargestReductionTest, IsTheLargestAveragingReductionThatStillReachesTheLongerSide) {
  struct Case {
    Size image;
    UINT longSide;
    UINT divisor;
  };
  for (const Case& c : {Case{{8000, 6000}, 128, 16}, Case{{8000, 6000}, 500, 16}, Case{{8000, 6000}, 501, 4},
                        Case{{8000, 6000}, 512, 4}, Case{{8000, 6000}, 1000, 4}, Case{{8000, 6000}, 2000, 4},
                        Case{{8000, 6000}, 2001, 1}, Case{{8000, 6000}, 4000, 1}, Case{{6000, 8001}, 501, 16},
                        Case{{100000, 10}, 1, 16}, Case{{31, 31}, 8, 4}, Case{{31, 31}, 9, 1}}) {
    SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height << " to " << c.longSide);
    EXPECT_EQ(LargestAveragingReduction(c.image, c.longSide), c.divisor);
  }
}

// Every size between two averaging reductions reads the smaller of them
// (never HD Photo's subsampled 1/2 or 1/8), and it shows
// what an area average of the whole image shows; a thumbnail as large as the
// image is the image.
TEST_F(ThumbnailTest, ALargeHdPhotoIsReadAtTheLargestReductionThatSuffices) {
  Image image;
  const fs::path input = dir_ / "large.jxr";
  test::WriteFileBytes(input, LargeHdPhoto(&image));
  struct Case {
    UINT size;
    UINT divisor;
    Size decoded;
    Size written;
  };
  for (const Case& c : {Case{32, 16, {32, 24}, {32, 24}}, Case{33, 4, {128, 96}, {33, 25}},
                        Case{64, 4, {128, 96}, {64, 48}}, Case{100, 4, {128, 96}, {100, 75}},
                        Case{128, 4, {128, 96}, {128, 96}}, Case{256, 1, {512, 384}, {256, 192}},
                        Case{300, 1, {512, 384}, {300, 225}}, Case{512, 1, {512, 384}, {512, 384}}}) {
    SCOPED_TRACE(c.size);
    ThumbnailReport report;
    ASSERT_EQ(Write(input, c.size, &report), S_OK);
    EXPECT_EQ(report.divisor, c.divisor);
    EXPECT_EQ(report.reduced, c.divisor > 1);
    EXPECT_EQ(report.decoded, c.decoded);
    ASSERT_EQ(report.written, c.written);
    const Image thumbnail = ReadOutput();
    ASSERT_EQ(thumbnail.format, GUID_WICPixelFormat24bppBGR);
    if (c.size == image.width) {
      EXPECT_EQ(thumbnail.pixels, image.pixels);
      continue;
    }
    BoxReduction whole({image.width, image.height}, c.written);  // as BGRA
    std::vector<BYTE> row(image.width * 4, 255);
    for (UINT y = 0; y < image.height; ++y) {
      for (UINT x = 0; x < image.width; ++x)
        std::copy_n(&image.pixels[(size_t{y} * image.width + x) * 3], 3, &row[x * 4]);
      whole.AddRow(row.data());
    }
    const size_t pixels = size_t{c.written.width} * c.written.height;
    ASSERT_EQ(thumbnail.pixels.size(), pixels * 3);
    double error = 0;
    for (size_t i = 0; i < pixels; ++i)
      for (int k = 0; k < 3; ++k) error += std::abs(thumbnail.pixels[i * 3 + k] - whole.Pixels()[i * 4 + k]);
    EXPECT_LT(error / double(pixels * 3), 4.0);
  }
}

// The first frame decoded whole, as 8-bit BGRA.
Image WholeDecode(IWICImagingFactory* factory, const fs::path& file) {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  Image image;
  if (FAILED(factory->CreateDecoderFromFilename(Utf8ToWide(file.string()).c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom)) ||
      FAILED(test::ReadImage(converter.get(), &image)))
    return {};
  return image;
}

// The mean of each output pixel's exact footprint in image (a box filter),
// three channels a pixel, in double precision.
std::vector<double> BoxFiltered(const Image& image, Size size) {
  const double sx = double(image.width) / size.width;
  const double sy = double(image.height) / size.height;
  // How much of source pixel i lies in [begin, end).
  auto overlap = [](UINT i, double begin, double end) {
    return std::max(0.0, std::min(end, i + 1.0) - std::max(begin, double(i)));
  };
  std::vector<double> out(size_t{size.width} * size.height * 3, 0.0);
  for (UINT ty = 0; ty < size.height; ++ty) {
    for (UINT tx = 0; tx < size.width; ++tx) {
      double* pixel = &out[(size_t{ty} * size.width + tx) * 3];
      for (UINT y = UINT(ty * sy); y < image.height && y < (ty + 1) * sy; ++y) {
        const double wy = overlap(y, ty * sy, (ty + 1) * sy);
        for (UINT x = UINT(tx * sx); x < image.width && x < (tx + 1) * sx; ++x) {
          const double w = wy * overlap(x, tx * sx, (tx + 1) * sx);
          for (int c = 0; c < 3; ++c) pixel[c] += w * image.pixels[(size_t{y} * image.width + x) * 4 + c];
        }
      }
      for (int c = 0; c < 3; ++c) pixel[c] /= sx * sy;
    }
  }
  return out;
}

double Psnr(const std::vector<BYTE>& bgr, const std::vector<double>& reference) {
  double squares = 0;
  for (size_t i = 0; i < bgr.size(); ++i) squares += (bgr[i] - reference[i]) * (bgr[i] - reference[i]);
  return 10 * std::log10(255.0 * 255.0 * double(bgr.size()) / std::max(squares, 1e-9));
}

// A thumbnail read from a reduced decode shows what a box filter of the
// whole decode shows, as a PSNR. The sizes put each reduction at its
// hardest: the 1/16 and 1/4 decodes reduced again by less than two.
TEST_F(ThumbnailTest, IsCloseToABoxFilterOfTheWholeDecode) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const struct {
    const char* file;
    UINT size;
    UINT divisor;
  } cases[] = {
      {"jxr/seagull.wdp", 33, 16},
      {"jxr/seagull.wdp", 60, 16},
      {"jxr/seagull.wdp", 100, 4},
      {"jxr/seagull.wdp", 240, 4},
      {"jxr/tissue.jxr", 32, 16},
      {"jxr/tissue.jxr", 130, 4},
      {"jxr/FL_3channel_2scenes_noZ_compression85pct.jxr", 40, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " at " << c.size);
    const fs::path input = test::CorpusDir() / c.file;
    ThumbnailReport report;
    ASSERT_EQ(Write(input, c.size, &report), S_OK);
    EXPECT_EQ(report.divisor, c.divisor);
    const Image thumbnail = ReadOutput();
    ASSERT_EQ(thumbnail.format, GUID_WICPixelFormat24bppBGR);
    const Image whole = WholeDecode(factory_.get(), input);
    ASSERT_EQ((Size{whole.width, whole.height}), report.image);
    const double psnr = Psnr(thumbnail.pixels, BoxFiltered(whole, report.written));
    RecordProperty(std::string(c.file) + "@" + std::to_string(c.size), std::to_string(psnr));
    // Whole source pixels per output pixel, or a sampled 1/8, gave 20 to 24 dB here.
    EXPECT_GE(psnr, 27.0);
  }
}

// A reduced decode stores its block means in the frame's own format, so
// frames of fewer than 8 bits a channel are decoded whole and averaged.
TEST(ReducedDecodeKeepsTheMeanTest, OnlyWhereTheFormatHoldsAnAverage) {
  struct Case {
    const GUID& format;
    bool keeps;
  };
  for (const Case& c :
       {Case{GUID_WICPixelFormatBlackWhite, false}, Case{GUID_WICPixelFormat16bppBGR555, false},
        Case{GUID_WICPixelFormat16bppBGR565, false}, Case{GUID_WICPixelFormat8bppIndexed, false},
        Case{GUID_WICPixelFormat8bppGray, true}, Case{GUID_WICPixelFormat24bppBGR, true},
        Case{GUID_WICPixelFormat32bppBGR101010, true}, Case{GUID_WICPixelFormat64bppRGBAHalf, true},
        Case{GUID_WICPixelFormat128bppRGBFloat, true}}) {
    SCOPED_TRACE(FindPixelFormat(c.format)->name);
    EXPECT_EQ(ReducedDecodeKeepsTheMean(c.format), c.keeps);
  }
}

// A 1-bit image's preview is grey where the image is finely black and
// white, as an area average of the whole image is; a reduced decode read in
// the frame's own format would give black and white speckles instead.
TEST_F(ThumbnailTest, PreviewsOfFewBitsAreAreaAveragesOfTheWholeImage) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  for (const char* file : {"jxr/testcard_mono.jxr", "jxr/Format_RGB555.jxr", "jxr/Format_RGB16.jxr"}) {
    SCOPED_TRACE(file);
    ThumbnailReport report;
    ASSERT_EQ(Write(test::CorpusDir() / file, 16384, &report), S_OK);
    const Image whole = ReadOutput();
    ASSERT_EQ(whole.format, GUID_WICPixelFormat24bppBGR);
    ASSERT_EQ(Write(test::CorpusDir() / file, 32, &report), S_OK);
    EXPECT_FALSE(report.reduced);
    const Image thumbnail = ReadOutput();
    BoxReduction average({whole.width, whole.height}, report.written);
    std::vector<BYTE> row(whole.width * 4, 255);
    for (UINT y = 0; y < whole.height; ++y) {
      for (UINT x = 0; x < whole.width; ++x)
        std::copy_n(&whole.pixels[size_t{y} * whole.stride() + x * 3], 3, &row[x * 4]);
      average.AddRow(row.data());
    }
    ASSERT_EQ(thumbnail.width, report.written.width);
    int largest = 0;
    for (UINT y = 0; y < thumbnail.height; ++y)
      for (UINT x = 0; x < thumbnail.width; ++x)
        for (int k = 0; k < 3; ++k)
          largest = std::max(largest, std::abs(thumbnail.pixels[size_t{y} * thumbnail.stride() + x * 3 + k] -
                                               average.Pixels()[(size_t{y} * thumbnail.width + x) * 4 + k]));
    EXPECT_LE(largest, 1);
  }
}

}  // namespace
}  // namespace vexmora::thumbnail
