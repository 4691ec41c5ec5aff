// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The HD Photo decoder over the shared corpus: sizes, refusals, and pixels
// against JxrDecApp.

#include <gtest/gtest.h>

#include <functional>

#include "imaging/codec_kit/reduced_decode.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/io/stream.h"
#include "tests/imaging/codecs/jxr/jxr_reference.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// The manifest lists JxrDecApp's size, which ignores a stored rotation.
struct ShownSize {
  const char* file;
  UINT width, height;
};
constexpr ShownSize kRotated[] = {{"jxr/orientation6.jxr", 480, 160}};

TEST(JxrCorpus, DecodableFilesDecodeToTheirSizeAndRejectedOnesFail) {
  const auto rows = CodecRows("jxr", {".wdp", ".jxr", ".hdp"});
  if (rows.empty()) GTEST_SKIP() << "no shared corpus";
  int decoded = 0, refused = 0;
  for (ManifestRow row : rows) {
    std::vector<Image> frames;
    const HRESULT hr = DecodeImages(CreateJxrDecoder, ReadFileBytes(row.Path()), &frames, 16);
    for (const ShownSize& shown : kRotated) {
      if (row.file == shown.file) row.width = shown.width, row.height = shown.height;
    }
    decoded += ExpectAsListed(row, hr, frames);
    refused += row.MustReject() && FAILED(hr);
  }
  EXPECT_GT(decoded, 20);
  EXPECT_GE(refused, 2);
}

// Our pixels against JxrDecApp's TIFF: sampleMap[i] is the sample of our
// pixel that JxrDecApp's sample i must equal.
struct PixelCase {
  const char* file;
  const char* sampleMap;
  UINT ourSamples;  // per pixel, padding included
};
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.file; }
constexpr PixelCase kPixelCases[] = {
    {"testcard_rgb8.jxr", "012", 3},    // 24bppRGB
    {"Format_BGR888.jxr", "210", 3},    // 24bppBGR
    {"Format_RGBX8888.jxr", "210", 4},  // 32bppBGR
    {"testcard_gray8.jxr", "0", 1},
    {"testcard_gray16.jxr", "0", 1},
    {"fixedpoint.jxr", "0", 1},                                // 16bppGrayFixedPoint
    {"FL_3channel_2scenes_noZ_compression85pct.jxr", "0", 1},  // tiled
    {"tile16.jxr", "012", 3},                                  // 48bppRGB, odd width, tiles
    {"tissue.jxr", "210", 3},                                  // 24bppBGR, tiles
    {"testcard_rgba8.jxr", "0123", 4},                         // planar alpha
    {"testcard_bgra8.jxr", "2103", 4},
    {"abydos_bgra32.jxr", "2103", 4},  // interleaved alpha, spatial order
    {"glencoe-blue.jxr", "2103", 4},   // 10x10
    {"testcard_rgba16.jxr", "0123", 4},
    {"Format_RGBA16FPx4.jxr", "0123", 4},  // half
    {"Format_RGBX16FPx4.jxr", "012", 4},
    {"Format_RGBA32FPx4.jxr", "0123", 4},  // float
    {"Format_CMYK8888.jxr", "0123", 4},
    {"seagull.wdp", "012", 3},
};

// A corpus file decoded by JxrDecApp and by us, in bands of bandRows (0: one call).
::testing::AssertionResult DecodeBoth(const std::filesystem::path& path, UINT bandRows, Reference* ref,
                                      Image* ours) {
  TempDir dir;
  std::string why;
  if (!DecodeWithJxrDecApp(path, dir.path(), "", ref, &why)) return ::testing::AssertionFailure() << why;
  std::vector<Image> frames;
  if (HRESULT hr = DecodeImages(CreateJxrDecoder, ReadFileBytes(path), &frames, bandRows); hr != S_OK) {
    return ::testing::AssertionFailure() << "our decoder answered 0x" << std::hex << hr;
  }
  *ours = frames.at(0);
  return ::testing::AssertionSuccess();
}

class JxrPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(JxrPixels, AgreeWithJxrDecApp) {
  const PixelCase& c = GetParam();
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  if (!HaveJxrDecApp()) GTEST_SKIP() << "JxrDecApp (libjxr-tools) is not installed";
  Reference ref;
  Image ours;
  ASSERT_TRUE(DecodeBoth(CorpusDir() / "jxr" / c.file, 16, &ref, &ours));
  ASSERT_EQ(ours.width, ref.width);
  ASSERT_EQ(ours.height, ref.height);
  const UINT sampleBytes = ref.bitsPerSample / 8;
  ASSERT_EQ(ref.samples, std::strlen(c.sampleMap));
  size_t mismatches = 0;
  for (UINT y = 0; y < ours.height; ++y) {
    const uint8_t* ourRow = ours.pixels.data() + size_t{ours.stride()} * y;
    const uint8_t* refRow = ref.pixels.data() + size_t{ref.samples * sampleBytes * ref.width} * y;
    for (UINT x = 0; x < ours.width; ++x) {
      for (UINT s = 0; s < ref.samples; ++s) {
        const uint8_t* a = refRow + (size_t{x} * ref.samples + s) * sampleBytes;
        const uint8_t* b = ourRow + (size_t{x} * c.ourSamples + (c.sampleMap[s] - '0')) * sampleBytes;
        mismatches += std::memcmp(a, b, sampleBytes) != 0;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, JxrPixels, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST(JxrPixels, BlackWhiteMatchesJxrDecAppWithOneAsWhite) {
  if (CorpusDir().empty() || !HaveJxrDecApp()) GTEST_SKIP() << "no corpus or no JxrDecApp";
  Reference ref;
  Image ours;
  ASSERT_TRUE(DecodeBoth(CorpusDir() / "jxr/testcard_mono.jxr", 0, &ref, &ours));
  ASSERT_EQ(ours.format, GUID_WICPixelFormatBlackWhite);
  // JxrDecApp writes min-is-black, as the BlackWhite format reads.
  EXPECT_EQ(ours.pixels, ref.pixels);
}

// Stored orientations are applied: the shown pixel (x, y) against
// JxrDecApp's stored image, which it does not turn.
struct OrientationCase {
  const char* file;
  std::function<void(UINT x, UINT y, UINT storedWidth, UINT storedHeight, UINT* sx, UINT* sy)> stored;
};
const OrientationCase kOrientations[] = {
    {"orientation2.jxr",  // flipped horizontally
     [](UINT x, UINT y, UINT w, UINT, UINT* sx, UINT* sy) { *sx = w - 1 - x, *sy = y; }},
    {"orientation6.jxr",  // turned a quarter clockwise
     [](UINT x, UINT y, UINT, UINT h, UINT* sx, UINT* sy) { *sx = y, *sy = h - 1 - x; }},
};

TEST(JxrPixels, StoredOrientationIsApplied) {
  if (CorpusDir().empty() || !HaveJxrDecApp()) GTEST_SKIP() << "no corpus or no JxrDecApp";
  for (const OrientationCase& c : kOrientations) {
    SCOPED_TRACE(c.file);
    Reference ref;
    Image ours;
    ASSERT_TRUE(DecodeBoth(CorpusDir() / "jxr" / c.file, 16, &ref, &ours));
    ASSERT_EQ(ours.format, GUID_WICPixelFormat24bppRGB);
    size_t mismatches = 0;
    for (UINT y = 0; y < ours.height; ++y) {
      for (UINT x = 0; x < ours.width; ++x) {
        UINT sx, sy;
        c.stored(x, y, ref.width, ref.height, &sx, &sy);
        mismatches += std::memcmp(ours.pixels.data() + size_t{ours.stride()} * y + x * 3,
                                  ref.pixels.data() + (size_t{ref.width} * sy + sx) * 3, 3) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

// Rectangles in any order give what one whole read gives: below the band
// held the helper reads on, above it the helper starts again.
TEST(JxrPixels, RectanglesInAnyOrderMatchTheWholeImage) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const auto bytes = ReadFileBytes(CorpusDir() / "jxr/tile16.jxr");
  std::vector<Image> whole;
  ASSERT_EQ(DecodeImages(CreateJxrDecoder, bytes, &whole), S_OK);
  const Image& image = whole[0];
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(bytes, &frame), S_OK);
  const UINT pixelBytes = 6;
  const WICRect rects[] = {
      {5, 200, 40, 30}, {0, 230, 61, 3}, {17, 7, 1, 100}, {60, 307, 1, 1}, {0, 0, 61, 308}};
  for (const WICRect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.X << "," << r.Y << " " << r.Width << "x" << r.Height);
    const UINT stride = r.Width * pixelBytes;
    std::vector<uint8_t> got(size_t{stride} * r.Height);
    ASSERT_EQ(frame->CopyPixels(&r, stride, static_cast<UINT>(got.size()), got.data()), S_OK);
    for (INT y = 0; y < r.Height; ++y)
      ASSERT_EQ(0, std::memcmp(got.data() + size_t{stride} * y,
                               image.pixels.data() + size_t{image.stride()} * (r.Y + y) + r.X * pixelBytes,
                               stride));
  }
}

TEST(JxrCorpus, ResolutionAndProfileComeFromTheContainer) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(ReadFileBytes(CorpusDir() / "jxr/testcard_rgb8.jxr"), &frame), S_OK);
  double dpiX = 0, dpiY = 0;
  ASSERT_EQ(frame->GetResolution(&dpiX, &dpiY), S_OK);
  EXPECT_NEAR(dpiX, 95.9866, 0.001);  // 0x42BFF924 in both resolution tags
  EXPECT_NEAR(dpiY, 95.9866, 0.001);
  UINT count = 0;
  ASSERT_EQ(frame->GetColorContexts(0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 1u);
  Image image;
  ASSERT_EQ(ReadImage(frame.get(), &image, 64), S_OK);
  ASSERT_EQ(image.profiles.size(), 1u);
  EXPECT_EQ(image.profiles[0].size(), 480u);  // the 0x8773 tag's count
}

}  // namespace
}  // namespace vexmora::test

namespace vexmora::test {
namespace {

// A file stream hands the helper the file's own descriptor; the pixels are
// those of a memory stream, which the helper gets as an anonymous copy.
TEST(JxrCorpus, AFileStreamDecodesLikeAMemoryStream) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const auto path = CorpusDir() / "jxr/tissue.jxr";
  std::vector<Image> fromMemory;
  ASSERT_EQ(DecodeImages(CreateJxrDecoder, ReadFileBytes(path), &fromMemory), S_OK);

  ComPtr<IWICStream> file;
  ASSERT_EQ(CreateWicStream(file.put()), S_OK);
  ASSERT_EQ(file->InitializeFromFilename(path.wstring().c_str(), GENERIC_READ), S_OK);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreateJxrDecoder(decoder.put()), S_OK);
  ASSERT_EQ(decoder->Initialize(file.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  Image fromFile;
  ASSERT_EQ(ReadImage(frame.get(), &fromFile, 32), S_OK);
  EXPECT_EQ(fromFile.pixels, fromMemory[0].pixels);
}

}  // namespace
}  // namespace vexmora::test

namespace vexmora::test {
namespace {

// The thumbnail is libjxr's 1/16 decode, as JxrDecApp -T 4 gives it; small
// images have none.
TEST(JxrThumbnail, IsTheSixteenthSizeDecodeOfJxrDecApp) {
  if (CorpusDir().empty() || !HaveJxrDecApp()) GTEST_SKIP() << "no corpus or no JxrDecApp";
  const auto path = CorpusDir() / "jxr/seagull.wdp";
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(ReadFileBytes(path), &frame), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  ASSERT_EQ(frame->GetThumbnail(thumbnail.put()), S_OK);
  Image ours;
  ASSERT_EQ(ReadImage(thumbnail.get(), &ours, 8), S_OK);
  EXPECT_EQ(ours.width, 63u);
  EXPECT_EQ(ours.height, 42u);
  TempDir dir;
  Reference ref;
  std::string why;
  ASSERT_TRUE(DecodeWithJxrDecApp(path, dir.path(), "-T 4", &ref, &why)) << why;
  ASSERT_EQ(ref.width, ours.width);
  ASSERT_EQ(ref.height, ours.height);
  EXPECT_EQ(ours.pixels, ref.pixels);
}

// Each pixel of a reduction: the mean of the block of the whole image it
// stands for, blocks of divisor pixels a side from the top left (the last
// ones cut short), the frame's own samples.
std::vector<double> BoxReduced(const Image& whole, UINT divisor, UINT pixelBytes) {
  const UINT width = (whole.width + divisor - 1) / divisor, height = (whole.height + divisor - 1) / divisor;
  std::vector<double> sums(size_t{width} * height * pixelBytes), counts(size_t{width} * height);
  for (UINT y = 0; y < whole.height; ++y) {
    for (UINT x = 0; x < whole.width; ++x) {
      const size_t out = size_t{y / divisor} * width + x / divisor;
      counts[out] += 1;
      for (UINT c = 0; c < pixelBytes; ++c)
        sums[out * pixelBytes + c] += whole.pixels[size_t{y} * whole.stride() + size_t{x} * pixelBytes + c];
    }
  }
  for (size_t i = 0; i < sums.size(); ++i) sums[i] /= counts[i / pixelBytes];
  return sums;
}

// Every reduction libjxr decodes, JxrDecApp -T 1 to 4: its sizes (each side
// divided and rounded up), its pixels, and those close to the whole image's
// block means, as a mean absolute difference in 8-bit levels. 1/4 and 1/16
// come from the transform's low bands, near the means; 1/2 and 1/8 are
// libjxr's subsampling of the whole image and of 1/4, which aliases more.
TEST(JxrReducedDecode, IsJxrDecAppsReducedDecodeAndCloseToBlockMeans) {
  if (CorpusDir().empty() || !HaveJxrDecApp()) GTEST_SKIP() << "no corpus or no JxrDecApp";
  const auto path = CorpusDir() / "jxr/seagull.wdp";
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(ReadFileBytes(path), &frame), S_OK);
  Image whole;
  ASSERT_EQ(ReadImage(frame.get(), &whole, 64), S_OK);
  const UINT pixelBytes = whole.stride() / whole.width;
  ComPtr<IReducedDecode> decodes;
  ASSERT_EQ(frame->QueryInterface(IReducedDecode::kIid, decodes.put_void()), S_OK);
  TempDir dir;
  struct Case {
    UINT factor;  // JxrDecApp's -T
    double tolerance;
  };
  for (const Case& c : {Case{1, 4.0}, Case{2, 3.5}, Case{3, 8.0}, Case{4, 2.0}}) {
    const UINT divisor = 1u << c.factor;
    SCOPED_TRACE(divisor);
    ComPtr<IWICBitmapSource> reduced;
    ASSERT_EQ(decodes->GetReducedDecode(divisor, reduced.put()), S_OK);
    Image ours;
    ASSERT_EQ(ReadImage(reduced.get(), &ours, 16), S_OK);
    Reference ref;
    std::string why;
    ASSERT_TRUE(DecodeWithJxrDecApp(path, dir.path(), "-T " + std::to_string(c.factor), &ref, &why)) << why;
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    EXPECT_EQ(ours.width, (whole.width + divisor - 1) / divisor);
    EXPECT_EQ(ours.height, (whole.height + divisor - 1) / divisor);
    EXPECT_EQ(ours.pixels, ref.pixels);

    const std::vector<double> means = BoxReduced(whole, divisor, pixelBytes);
    ASSERT_EQ(ours.pixels.size(), means.size());
    double error = 0;
    for (size_t i = 0; i < means.size(); ++i) error += std::abs(ours.pixels[i] - means[i]);
    EXPECT_LT(error / double(means.size()), c.tolerance);
  }
  ComPtr<IWICBitmapSource> none;
  for (const UINT divisor : {0u, 1u, 3u, 32u}) {
    EXPECT_EQ(decodes->GetReducedDecode(divisor, none.put()), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_FALSE(none);
  }
}

TEST(JxrThumbnail, SmallImagesHaveNone) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(ReadFileBytes(CorpusDir() / "jxr/tile16.jxr"), &frame), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  EXPECT_EQ(frame->GetThumbnail(thumbnail.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
  EXPECT_FALSE(thumbnail);
}

}  // namespace
}  // namespace vexmora::test
