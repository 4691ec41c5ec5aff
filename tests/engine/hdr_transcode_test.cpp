// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// HDR frames through the engine and the real imaging layer: what each
// target makes of scRGB screenshots and PQ console captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/wic_transcoder.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/factory.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/linear_light.h"
#include "imaging/pixels/pixel_formats.h"
#include "imaging/pixels/sample_math.h"
#include "tests/support/codec_harness.h"
#include "tests/support/icc_profiles.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Each test writes files into its own temporary directory through Convert and reads them back with
// Decode. reports holds the frames of the latest Convert alone, so a test checks it before
// converting again.
class HdrTranscode : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK); }

  // Converts with options; the transcoder's HDR reports are kept.
  bool Convert(const fs::path& input, const fs::path& output, const HdrOptions& options = {}) {
    // A new transcoder for each call, so no option of one conversion reaches the next; lossless
    // and quality are taken from the fixture as they stand at the call.
    CWicTranscoder transcoder;
    transcoder.SetLossless(lossless);
    if (!lossless) transcoder.SetImageQuality(quality);
    transcoder.SetHdrOptions(options);
    const bool converted =
        transcoder.TranscodeFile(factory, input.wstring().c_str(), output.wstring().c_str());
    reports = transcoder.GetHdrReports();
    return converted;
  }

  // Reads the first frame only. A file that cannot be opened fails the test without stopping it
  // and gives an empty Image.
  Image Decode(const fs::path& file) {
    Image image;
    ComPtr<IWICBitmapDecoder> decoder;
    factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                       WICDecodeMetadataCacheOnDemand, decoder.put());
    ComPtr<IWICBitmapFrameDecode> frame;
    if (decoder) decoder->GetFrame(0, frame.put());
    EXPECT_TRUE(frame) << file;
    if (frame) {
      EXPECT_EQ(ReadImage(frame.get(), &image), S_OK);
    }
    return image;
  }

  // An Xbox-style capture: 32bppBGR101010 PQ codes with a "Rec2020 ST.2084" profile,
  // a 100-nit gray left half and a 1000-nit right half.
  fs::path WritePqCapture() {
    Image image;
    image.width = 32;
    image.height = 16;
    image.format = GUID_WICPixelFormat32bppBGR101010;
    image.profiles = {ProfileDescribedAs("Rec2020 ST.2084")};
    for (UINT y = 0; y < image.height; ++y) {
      for (UINT x = 0; x < image.width; ++x) {
        // 100 nits is PQ 0.508, times 1023 is 519.8, so code 520; 1000 nits is PQ 0.752, so code
        // 769.
        const auto code = static_cast<uint32_t>(std::lround(NitsToPq(x < 16 ? 100.0f : 1000.0f) * 1023));
        // Ten bits a channel with the top two bits set, stored lowest byte first; for code 520 the
        // word is 0xE0882208. All three channels are equal, so the picture is gray whichever
        // channel comes first.
        const uint32_t word = 3u << 30 | code << 20 | code << 10 | code;
        image.pixels.insert(image.pixels.end(),
                            {BYTE(word), BYTE(word >> 8), BYTE(word >> 16), BYTE(word >> 24)});
      }
    }
    std::vector<uint8_t> bytes;
    EncodeSettings settings;
    EXPECT_EQ(EncodeImages(CreateJxrEncoder, {image}, settings, &bytes), S_OK);
    const fs::path path = dir / "capture.jxr";
    WriteFileBytes(path, bytes);
    return path;
  }

  ComPtr<IWICImagingFactory> factory;
  TempDir dir;
  std::vector<HdrFrameReport> reports;
  bool lossless = true;
  float quality = 0.99f;  // when not lossless
};

TEST_F(HdrTranscode, APqCaptureComesOutWithItsScenesBrightnessAndNoPqProfile) {
  const fs::path capture = WritePqCapture();
  ASSERT_TRUE(Convert(capture, dir / "capture.png"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action, HdrAction::ToneMapped);
  EXPECT_EQ(reports[0].toneMap.meaning, kPqMeaning);
  // One 10-bit step near 1000 nits is about 9 nits, so the tolerance covers the rounding to code
  // 769.
  EXPECT_NEAR(reports[0].toneMap.peak, 1000.0f, 15.0f);
  const Image png = Decode(dir / "capture.png");
  EXPECT_TRUE(png.profiles.empty()) << "SDR pixels under a PQ profile would be misread";
  const PixelFormatInfo& info = *FindPixelFormat(png.format);
  const UINT bytes = info.bitsPerChannel / 8;
  // Reads the first channel of pixel x in the top row as 0 to 1, from 8-bit or 16-bit samples; at
  // 48 bits a pixel, x = 2 starts at byte 12. One channel is enough for gray.
  const auto sample = [&](UINT x) {
    const BYTE* p = png.pixels.data() + size_t{x} * info.bitsPerPixel / 8;
    return bytes == 2 ? (p[0] | p[1] << 8) / 65535.0 : p[0] / 255.0;
  };
  // 100 nits at SDR white 203 nits: linear 0.49, sRGB 0.73; the codes read as sRGB would be 0.51.
  EXPECT_NEAR(sample(2), 0.73, 0.02);
  // Pixel 20 lies in the 1000-nit half, the peak of the picture, which must come out close to
  // white.
  EXPECT_GT(sample(20), 0.98);
}

TEST_F(HdrTranscode, APqCaptureKeepsItsCodesInHdPhotoAndTiffAndIsLinearWhenAskedForHdr) {
  const fs::path capture = WritePqCapture();
  const Image source = Decode(capture);
  // Both targets are asked without keepHdr and still keep the PQ codes. The profile must come
  // through equal, since without it the codes could be read as sRGB.
  for (const char* name : {"kept.hdp", "kept.tif"}) {
    ASSERT_TRUE(Convert(capture, dir / name));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action, HdrAction::Kept) << name;
    const Image kept = Decode(dir / name);
    EXPECT_EQ(kept.profiles, source.profiles) << name;
  }
  // Bytes are compared for the HD Photo alone; the TIFF is checked by its report and profile.
  EXPECT_EQ(Decode(dir / "kept.hdp").pixels, source.pixels);

  HdrOptions hdr;
  hdr.keepHdr = true;
  for (const char* name : {"linear.hdp", "linear.tif"}) {
    ASSERT_TRUE(Convert(capture, dir / name, hdr));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action, HdrAction::Linearised) << name;
    const Image linear = Decode(dir / name);
    // The assertion comes before the memcpy, which takes the first eight bytes as four halves.
    ASSERT_EQ(linear.format, GUID_WICPixelFormat64bppRGBAHalf) << name;
    EXPECT_TRUE(linear.profiles.empty()) << name;
    uint16_t half[4];
    std::memcpy(half, linear.pixels.data(), sizeof half);
    // half[1] is the green of the first pixel, in the 100-nit half; with scRGB's 1.0 at 80 nits it
    // should read 1.25.
    EXPECT_NEAR(HalfToFloat(half[1]), 100.0f / kScRgbNits, 0.02f) << name;
  }
}

TEST_F(HdrTranscode, AnScRgbScreenshotStaysHdrInTiffAndIsToneMappedForSdrTargets) {
  const fs::path scene = CorpusDir() / "hdr" / "Jxr_HdrScene.jxr";
  if (CorpusDir().empty() || !fs::exists(scene)) GTEST_SKIP() << "no corpus at ../shared/corpus";
  // Without options the TIFF keeps the halves; below, the same container is tone mapped once a
  // depth of 16 or 8 is asked for.
  ASSERT_TRUE(Convert(scene, dir / "scene.tif"));
  EXPECT_EQ(Decode(dir / "scene.tif").format, GUID_WICPixelFormat64bppRGBAHalf);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action, HdrAction::Kept);

  // A depth of 0 leaves the choice to the target: 16 bits for PNG, 8 for JPEG and BMP.
  const struct {
    const char* name;
    UINT depth;
    UINT bitsPerChannel;
  } targets[] = {{"scene.png", 0, 16},    {"scene.jpg", 0, 8},     {"scene.bmp", 0, 8},
                 {"scene16.tif", 16, 16}, {"scene16.png", 16, 16}, {"scene8.tif", 8, 8}};
  for (const auto& t : targets) {
    HdrOptions options;
    options.depth = t.depth;
    ASSERT_TRUE(Convert(scene, dir / t.name, options)) << t.name;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action, HdrAction::ToneMapped) << t.name;
    EXPECT_GT(reports[0].toneMap.shareAboveWhite, 0.1) << t.name;
    EXPECT_EQ(FindPixelFormat(Decode(dir / t.name).format)->bitsPerChannel, t.bitsPerChannel) << t.name;
  }
}

// The frame of a file as linear BT.2020 nits a channel, pixel after pixel.
std::vector<float> Bt2020Nits(IWICImagingFactory* factory, const fs::path& file) {
  ComPtr<IWICBitmapDecoder> decoder;
  factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                     WICDecodeMetadataCacheOnDemand, decoder.put());
  ComPtr<IWICBitmapFrameDecode> frame;
  if (decoder) decoder->GetFrame(0, frame.put());
  ColorMeaning meaning;
  ComPtr<IWICBitmapSource> linear;
  Image image;
  // Each step needs the result of the one before, and the || chain stops at the first failure.
  if (!frame || FAILED(ColorMeaningOfSource(frame.get(), &meaning)) ||
      FAILED(CreateLinearLightSource(frame.get(), meaning, linear.put())) ||
      FAILED(ReadImage(linear.get(), &image))) {
    // The failure is recorded without ending the test, as gtest's fatal assertions need a function
    // that returns void; the result is then empty.
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  // The linear source's pixels are taken as four floats each, rows without padding, in scRGB
  // units: BT.709 primaries, with 1.0 standing for kScRgbNits.
  const float* rgba = reinterpret_cast<const float*>(image.pixels.data());
  std::vector<float> nits;
  for (size_t p = 0; p < size_t{image.width} * image.height; ++p) {
    const Rgb c = Bt709ToBt2020({rgba[p * 4], rgba[p * 4 + 1], rgba[p * 4 + 2]});
    nits.insert(nits.end(), {c.r * kScRgbNits, c.g * kScRgbNits, c.b * kScRgbNits});
  }
  return nits;
}

TEST_F(HdrTranscode, HdrPngKeepsTheScreenshotsNitsAndTheCapturesCodes) {
  HdrOptions hdr;
  hdr.keepHdr = true;
  const fs::path scene = CorpusDir() / "hdr" / "Jxr_HdrScene.jxr";
  if (CorpusDir().empty() || !fs::exists(scene)) GTEST_SKIP() << "no corpus at ../shared/corpus";
  ASSERT_TRUE(Convert(scene, dir / "scene.png", hdr));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action, HdrAction::EncodedAsPq);
  const Image png = Decode(dir / "scene.png");
  EXPECT_EQ(FindPixelFormat(png.format)->bitsPerChannel, 16u);
  const std::vector<float> wanted = Bt2020Nits(factory.get(), scene),
                           got = Bt2020Nits(factory.get(), dir / "scene.png");
  ASSERT_EQ(got.size(), wanted.size());
  size_t outside = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Light outside BT.2020 (a negative channel there) is clipped; the rest
    // reads back within one 16-bit PQ code.
    const float w = std::max(wanted[i], 0.0f);
    // The difference is measured in PQ codes, not nits, so one limit fits dark and bright samples.
    // Misses are counted, so that a single message covers the whole picture.
    if (std::fabs(NitsToPq(got[i]) - NitsToPq(w)) * 65535.0f > 1.0f) ++outside;
  }
  EXPECT_EQ(outside, 0u) << "samples more than one PQ code away";

  const fs::path capture = WritePqCapture();
  ASSERT_TRUE(Convert(capture, dir / "capture.png", hdr));
  ASSERT_EQ(reports.size(), 1u);
  // The capture holds PQ codes already, so its frame is kept where the scRGB screenshot had to be
  // encoded.
  EXPECT_EQ(reports[0].action, HdrAction::Kept);
  const std::vector<float> captured = Bt2020Nits(factory.get(), dir / "capture.png");
  ASSERT_FALSE(captured.empty());
  // The first sample is red at the top left, in the 100-nit half; the last is blue at the bottom
  // right, in the 1000-nit half. The tolerances cover the rounding to 10 bits, such as 519.8 to
  // 520.
  EXPECT_NEAR(captured[0], 100.0f, 0.5f);
  EXPECT_NEAR(captured[captured.size() - 1], 1000.0f, 5.0f);
}

// --hdr: a screenshot becomes an HDR PNG (PQ), which becomes a 64bppRGBAHalf
// scRGB HD Photo again with the same light.
TEST_F(HdrTranscode, AnHdrPngBecomesA64bppRGBAHalfHdPhotoWithTheSameLight) {
  const fs::path scene = CorpusDir() / "hdr" / "Jxr_HdrScene.jxr";
  if (CorpusDir().empty() || !fs::exists(scene)) GTEST_SKIP() << "no corpus at ../shared/corpus";
  HdrOptions hdr;
  hdr.keepHdr = true;
  ASSERT_TRUE(Convert(scene, dir / "scene.png", hdr));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action, HdrAction::EncodedAsPq);
  ASSERT_TRUE(Convert(dir / "scene.png", dir / "back.hdp", hdr));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action, HdrAction::Linearised);
  const Image original = Decode(scene), back = Decode(dir / "back.hdp");
  ASSERT_EQ(back.format, GUID_WICPixelFormat64bppRGBAHalf);
  // Equal sizes let one index address the same sample in both pictures; the loop steps by four
  // halves and leaves out the fourth, alpha.
  ASSERT_EQ(back.pixels.size(), original.pixels.size());
  std::vector<uint16_t> a(original.pixels.size() / 2), b(a.size());
  std::memcpy(a.data(), original.pixels.data(), original.pixels.size());
  std::memcpy(b.data(), back.pixels.data(), back.pixels.size());
  double worst = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    // Light inside BT.2020 comes back within PQ's step (under 1 % above 1 nit).
    const float ya = Luminance709(HalfToFloat(a[i]), HalfToFloat(a[i + 1]), HalfToFloat(a[i + 2]));
    const float yb = Luminance709(HalfToFloat(b[i]), HalfToFloat(b[i + 1]), HalfToFloat(b[i + 2]));
    // 1 / kScRgbNits is 1 nit. Pixels at or below it are skipped, which also keeps a zero or
    // negative ya out of the division.
    if (ya > 1.0f / kScRgbNits) worst = std::max(worst, std::fabs(double(yb) / ya - 1.0));
  }
  EXPECT_LT(worst, 0.02);
}

// A PQ capture of the scene (its HDR PNG made an HD Photo of PQ codes with
// the PQ profile) comes out as SDR like the scene itself, within one code.
TEST_F(HdrTranscode, APqCaptureOfAScreenshotToneMapsLikeTheScreenshot) {
  const fs::path scene = CorpusDir() / "hdr" / "Jxr_HdrScene.jxr";
  if (CorpusDir().empty() || !fs::exists(scene)) GTEST_SKIP() << "no corpus at ../shared/corpus";
  HdrOptions hdr;
  hdr.keepHdr = true;
  ASSERT_TRUE(Convert(scene, dir / "pq.png", hdr));
  // Without options the HD Photo keeps the PNG's PQ codes; with hdr it would be linearised to
  // halves, as in the round trip above, and there would be no PQ capture to tone map.
  ASSERT_TRUE(Convert(dir / "pq.png", dir / "capture.hdp"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action, HdrAction::Kept);
  HdrOptions sdr;
  // Both PNGs are made at 8 bits, so one byte is one code and the loop can compare bytes.
  sdr.depth = 8;
  ASSERT_TRUE(Convert(dir / "capture.hdp", dir / "capture.png", sdr));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].toneMap.meaning, kPqMeaning);
  ASSERT_TRUE(Convert(scene, dir / "scene.png", sdr));
  const Image fromCapture = Decode(dir / "capture.png"), fromScene = Decode(dir / "scene.png");
  ASSERT_EQ(fromCapture.format, fromScene.format);
  ASSERT_EQ(fromCapture.pixels.size(), fromScene.pixels.size());
  int worst = 0;
  for (size_t i = 0; i < fromScene.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(fromCapture.pixels[i]) - int(fromScene.pixels[i])));
  EXPECT_LE(worst, 1);
}

// The 16-bit codes of R, G and B, pixel after pixel, of a 48bppRGB or 64bppRGBA image.
std::vector<uint16_t> RgbCodes(const Image& image) {
  const UINT channels = FindPixelFormat(image.format)->ChannelCount();
  std::vector<uint16_t> all(image.pixels.size() / 2), rgb;
  std::memcpy(all.data(), image.pixels.data(), all.size() * 2);
  for (size_t i = 0; i < all.size(); ++i) {
    // Drops alpha: with four channels the indices 3, 7, 11 and so on are left out, with three
    // channels none. Images with and without alpha thus give lists of equal length.
    if (i % channels < 3) rgb.push_back(all[i]);
  }
  return rgb;
}

// --to jxl --hdr: the corpus's captures and HDRIs hold the PQ codes of their
// HDR PNG, within a code when lossless and at 45 dB at quality 0.9; without
// --hdr they are tone mapped to 8 bits; --to hdp --hdr makes scRGB halves again.
TEST_F(HdrTranscode, JpegXlHoldsTheHdrPngsPqCodes) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
  HdrOptions hdr;
  hdr.keepHdr = true;
  for (const char* name :
       {"Jxr_HdrScene.jxr", "Jxr_HdrRuler.jxr", "Jxr_HdrWithIcc.jxr", "forest.exr", "interior.exr"}) {
    SCOPED_TRACE(name);
    const fs::path source = CorpusDir() / "hdr" / name;
    // Convert reads this field. The lossless PNG made next is the reference for both JPEG XL files
    // of this pass, and the next name overwrites all of them.
    lossless = true;
    ASSERT_TRUE(Convert(source, dir / "pq.png", hdr));
    const std::vector<uint16_t> png = RgbCodes(Decode(dir / "pq.png"));
    ASSERT_TRUE(Convert(source, dir / "pq.jxl", hdr));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action, HdrAction::EncodedAsPq);
    const Image kept = Decode(dir / "pq.jxl");
    ASSERT_EQ(FindPixelFormat(kept.format)->bitsPerChannel, 16u);
    const std::vector<uint16_t> lossless16 = RgbCodes(kept);
    ASSERT_EQ(lossless16.size(), png.size());
    int worst = 0;
    for (size_t i = 0; i < png.size(); ++i)
      worst = std::max(worst, std::abs(int(lossless16[i]) - int(png[i])));
    EXPECT_LE(worst, 1) << "lossless codes away from the HDR PNG's";

    lossless = false;
    quality = 0.9f;
    ASSERT_TRUE(Convert(source, dir / "q90.jxl", hdr));
    const std::vector<uint16_t> lossy = RgbCodes(Decode(dir / "q90.jxl"));
    ASSERT_EQ(lossy.size(), png.size());
    double sum = 0;
    for (size_t i = 0; i < png.size(); ++i) {
      // Differences are relative to full scale, so the peak is 1 and the PSNR is 10 log10(count /
      // sum). 45 dB means a root mean square error of 0.0056, about 369 of 65535 codes.
      const double d = (double(lossy[i]) - png[i]) / 65535.0;
      sum += d * d;
    }
    // The floor keeps the division defined when the two pictures are equal and sum is 0.
    const double psnr = 10 * std::log10(double(png.size()) / std::max(sum, 1e-12));
    EXPECT_GE(psnr, 45.0);
    RecordProperty(std::string("psnr_") + name, std::to_string(psnr));

    // lossless is still false here, so the SDR file is made at quality 0.9 too; only its action
    // and depth are checked.
    ASSERT_TRUE(Convert(source, dir / "sdr.jxl"));
    ASSERT_EQ(reports.size(), 1u);
    // A picture whose peak is not above SDR white is encoded as it is.
    EXPECT_TRUE(reports[0].action == HdrAction::ToneMapped || reports[0].action == HdrAction::PlainEncode);
    EXPECT_EQ(FindPixelFormat(Decode(dir / "sdr.jxl").format)->bitsPerChannel, 8u);

    // The way back starts from this pass's lossless pq.jxl, not from q90.jxl, and writes the HD
    // Photo lossless as well.
    lossless = true;
    ASSERT_TRUE(Convert(dir / "pq.jxl", dir / "back.hdp", hdr));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].action, HdrAction::Linearised);
    EXPECT_EQ(Decode(dir / "back.hdp").format, GUID_WICPixelFormat64bppRGBAHalf);
  }
}

}  // namespace
}  // namespace vexmora::test
