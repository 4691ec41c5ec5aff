// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>

#include <string>

#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/pixels/limits.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// Checks the JPEG decoder against the shared corpus, against named files with known layout, and
// against damaged or cut data. JpegRows picks the manifest rows for the corpus suite; tests that
// read named files skip when the corpus is absent, while those on truncation and on how far the
// decoder reads use NoiseJpeg and run without it. Pixels are compared between whole, banded and
// rectangle requests, so the decoder must give the same result however it is asked.
std::vector<ManifestRow> JpegRows() {
  std::vector<ManifestRow> rows = ManifestRows();
  std::erase_if(rows, [](const ManifestRow& row) { return !row.file.ends_with(".jpg"); });
  return rows;
}

class JpegCorpusTest : public ::testing::TestWithParam<ManifestRow> {};
// An empty list of rows would otherwise be reported by GoogleTest as a failed suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JpegCorpusTest);

TEST_P(JpegCorpusTest, DecodesToTheListedSizeOrIsRefused) {
  const ManifestRow& row = GetParam();
  std::vector<Image> whole;
  // A false return leaves no image to compare, so the case ends there.
  if (!ExpectAsListed(row, DecodeImages(CreateJpegDecoder, ReadFileBytes(row.Path()), &whole), whole)) return;
  // Bands of seven rows, each a separate request, give the same pixels.
  std::vector<Image> banded;
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, ReadFileBytes(row.Path()), &banded, 7), S_OK);
  EXPECT_EQ(banded[0].pixels, whole[0].pixels);
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenDecoder(CreateJpegDecoder, ReadFileBytes(row.Path()), &decoder), S_OK);
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // Bytes a pixel depend on the file here: 1 for gray, 3 for BGR, 4 for CMYK.
  EXPECT_TRUE(RectsMatchWhole(frame.get(), whole[0], FindPixelFormat(whole[0].format)->bitsPerPixel / 8));
}

INSTANTIATE_TEST_SUITE_P(Corpus, JpegCorpusTest, ::testing::ValuesIn(JpegRows()),
                         [](const auto& info) { return CaseName(info.param.file); });

// Without the shared corpus the suite above has no cases: this says so.
TEST(JpegCorpusPresence, HasRows) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  EXPECT_FALSE(JpegRows().empty());
}

// One dpi value serves both axes, and profiles is the number of colour profiles the frame must
// report.
struct FileCase {
  const char* file;
  GUID format;
  double dpi;
  size_t profiles;
};

class JpegFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(JpegFileTest, HasTheExpectedLayout) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const FileCase& c = GetParam();
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / c.file), &frames), S_OK);
  EXPECT_EQ(frames[0].format, c.format);
  EXPECT_DOUBLE_EQ(frames[0].dpiX, c.dpi);
  EXPECT_DOUBLE_EQ(frames[0].dpiY, c.dpi);
  EXPECT_EQ(frames[0].profiles.size(), c.profiles);
}

// 96 is what the decoder must report for a file without an absolute resolution, such as
// testorig.jpg with its bare aspect ratio.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegFileTest,
    ::testing::Values(
        FileCase{"testorig.jpg", GUID_WICPixelFormat24bppBGR, 96, 0},  // JFIF aspect ratio only
        FileCase{"testimgari.jpg", GUID_WICPixelFormat24bppBGR, 96, 0},
        FileCase{"hopper_gray.jpg", GUID_WICPixelFormat8bppGray, 96, 0},
        FileCase{"hopper_orientation_6.jpg", GUID_WICPixelFormat24bppBGR, 96, 0},  // EXIF without resolution
        FileCase{"progressive-test.jpg", GUID_WICPixelFormat24bppBGR, 72, 1},
        FileCase{"pil_sample_cmyk.jpg", GUID_WICPixelFormat32bppCMYK, 72, 0}),  // EXIF resolution
    [](const auto& info) { return CaseName(info.param.file); });

TEST(JpegDecodeTest, AdobeCmykIsDeliveredUninverted) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<Image> frames;
  ASSERT_EQ(
      DecodeImages(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / "pil_sample_cmyk.jpg"), &frames),
      S_OK);
  double sums[4] = {};
  // Samples are interleaved, so i % 4 selects the ink.
  for (size_t i = 0; i < frames[0].pixels.size(); ++i) sums[i % 4] += frames[0].pixels[i];
  // Means of C, M, Y and K as Pillow reads them.
  const double expected[4] = {212.40, 216.21, 211.72, 201.86};
  // A quarter of the byte count is the number of pixels. Inverted data would give about 42.6 for C
  // instead of 212.4, far outside the margin of 0.5.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(sums[c] / (frames[0].pixels.size() / 4), expected[c], 0.5) << c;
}

TEST(JpegDecodeTest, TheExifThumbnailIsTheFramesThumbnail) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(
      OpenDecoder(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / "pil_sample_cmyk.jpg"), &decoder),
      S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  ASSERT_EQ(frame->GetThumbnail(thumbnail.put()), S_OK);
  Image image;
  // The thumbnail is a bitmap source of its own and is decoded in full, so a damaged one would
  // fail here even though GetThumbnail succeeded.
  ASSERT_EQ(ReadImage(thumbnail.get(), &image), S_OK);
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 100u);
  EXPECT_EQ(image.format, GUID_WICPixelFormat24bppBGR);
}

TEST(JpegDecodeTest, AFileWithoutExifHasNoThumbnail) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / "testorig.jpg"), &decoder),
            S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  EXPECT_EQ(frame->GetThumbnail(thumbnail.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
  // On failure the out pointer must still be null, so a caller cannot pick up a stale object.
  EXPECT_FALSE(thumbnail);
}

TEST(JpegDecodeTest, AnImageAboveThePixelLimitIsRefusedBeforeDecoding) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  // testorig.jpg is 227 x 149 = 33823 pixels, and the limit is one less. The refusal must come
  // from opening the file, before a frame is asked for.
  ScopedLimits limits(ImageLimits{227 * 149 - 1, 1u << 20});
  ComPtr<IWICBitmapDecoder> decoder;
  EXPECT_EQ(OpenDecoder(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / "testorig.jpg"), &decoder),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}

struct MalformedCase {
  const char* name;
  size_t keep;  // bytes of testorig.jpg kept
  size_t flip;  // then this byte inverted, when below keep
};

class JpegMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JpegMalformedTest, IsRefusedWithAFailureCode) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const MalformedCase& c = GetParam();
  Bytes bytes = ReadFileBytes(CorpusDir() / "other" / "testorig.jpg");
  bytes.resize(c.keep);
  // SIZE_MAX is not below keep, so those cases are cut without a byte being changed.
  if (c.flip < c.keep) bytes[c.flip] ^= 0xFF;
  std::vector<Image> frames;
  EXPECT_TRUE(FAILED(DecodeImages(CreateJpegDecoder, bytes, &frames)));
}

// The first file ends right after the two-byte start marker. The last has its first byte turned
// from 0xFF to 0x00, so the start marker is gone.
INSTANTIATE_TEST_SUITE_P(Guards, JpegMalformedTest,
                         ::testing::Values(MalformedCase{"soi_only", 2, SIZE_MAX},
                                           MalformedCase{"cut_in_the_tables", 300, SIZE_MAX},
                                           MalformedCase{"no_soi", 5770, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gray image of noise, through our encoder.
Bytes NoiseJpeg(UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat8bppGray;
  // The fixed start gives the same file on each run. Noise compresses badly, which keeps the data
  // long and spreads it over the rows, as the truncation and read-ahead tests need.
  uint32_t state = 7;
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    state = state * 1103515245 + 12345;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
    image.pixels.push_back(static_cast<BYTE>(state >> 16));
  }
  Bytes jpeg;
  EncodeImages(CreateJpegEncoder, {image}, {}, &jpeg);
  return jpeg;
}

// A file cut short (or still being written) fails rather than ending in grey rows.
class JpegTruncatedTest : public ::testing::TestWithParam<size_t> {};

TEST_P(JpegTruncatedTest, FailsAtTheEndOfTheData) {
  Bytes jpeg = NoiseJpeg(64, 256);
  ASSERT_GT(jpeg.size(), 1000u);
  std::vector<Image> frames;
  // The uncut file has to decode first, so that the failure below can only come from the cut.
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, jpeg, &frames, 16), S_OK);
  jpeg.resize(jpeg.size() - GetParam());
  // The exact code matters: missing data is reported as a read error, even when just the two bytes
  // of the end marker are gone.
  EXPECT_EQ(DecodeImages(CreateJpegDecoder, jpeg, &frames, 16), WINCODEC_ERR_STREAMREAD);
}

// Bytes cut off the end: the end-of-image marker only, the last rows, half the image.
INSTANTIATE_TEST_SUITE_P(Cuts, JpegTruncatedTest, ::testing::Values(2, 100, 8000));

TEST(JpegDecodeTest, TheFirstBandReadsOnlyTheStartOfTheFile) {
  const Bytes jpeg = NoiseJpeg(128, 4096);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreateJpegDecoder(decoder.put()), S_OK);
  // Kept in a variable because the test asks the stream afterwards how far it was read.
  auto stream = MakeCom<WatchedStream>(jpeg);
  ASSERT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // Eight rows of 128 one-byte gray samples, 1024 bytes, out of 4096 rows.
  BYTE band[128 * 8];
  const WICRect rect{0, 0, 128, 8};
  ASSERT_EQ(frame->CopyPixels(&rect, 128, sizeof band, band), S_OK);
  // The band is 1/512 of the image. A tenth of the file leaves room for the headers and
  // read-ahead, but not for decoding or scanning to the end.
  EXPECT_LT(stream->furthestRead(), jpeg.size() / 10);
}

TEST(JpegDecodeTest, LooksLikeJpegWantsSoiAndAMarker) {
  const BYTE jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
  EXPECT_TRUE(LooksLikeJpeg(jpeg, sizeof jpeg));
  // Two bytes hold the start marker and nothing after it, which is not enough; below, the third
  // byte is not the 0xFF that begins the next marker.
  EXPECT_FALSE(LooksLikeJpeg(jpeg, 2));
  const BYTE notJpeg[] = {0xFF, 0xD8, 0x00, 0xE0};
  EXPECT_FALSE(LooksLikeJpeg(notJpeg, sizeof notJpeg));
}

}  // namespace
