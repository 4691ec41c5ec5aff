// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The corpus's HDR captures and HDRIs through the converter to AVIF: with
// --hdr a PQ AVIF whose codes are our HDR PNG's (within one 12-bit code
// lossless, 45 dB at quality 0.9), back to HD Photo as scRGB half floats;
// without --hdr an SDR AVIF.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/avif/avif_boxes.h"
#include "imaging/factory.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/pixel_formats.h"
#include "imaging/pixels/sample_math.h"
#include "tests/cli/cli_process.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

struct Decoded {
  Image image;
  ColorMeaning meaning;
};

HRESULT DecodeFile(const fs::path& file, Decoded* decoded) {
  ComPtr<IWICImagingFactory> factory;
  if (HRESULT hr = CreateImagingFactory(factory.put()); FAILED(hr)) return hr;
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr = factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.put());
      FAILED(hr))
    return hr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (HRESULT hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return hr;
  if (HRESULT hr = ColorMeaningOfSource(frame.get(), &decoded->meaning); FAILED(hr)) return hr;
  return ReadImage(frame.get(), &decoded->image);
}

// R, G and B of 16-bit RGB(A) images of one size: the largest difference and PSNR.
struct Difference {
  double worst = 0;
  double psnr = 0;
};

Difference CompareRgb16(const Image& a, const Image& b) {
  const UINT ca = FindPixelFormat(a.format)->ChannelCount(), cb = FindPixelFormat(b.format)->ChannelCount();
  const auto* pa = reinterpret_cast<const uint16_t*>(a.pixels.data());
  const auto* pb = reinterpret_cast<const uint16_t*>(b.pixels.data());
  Difference d;
  double squares = 0;
  const size_t pixels = size_t{a.width} * a.height;
  for (size_t p = 0; p < pixels; ++p) {
    for (UINT c = 0; c < 3; ++c) {
      const double e = double(pa[p * ca + c]) - double(pb[p * cb + c]);
      d.worst = std::max(d.worst, std::fabs(e));
      squares += e * e;
    }
  }
  const double mse = squares / double(pixels * 3);
  d.psnr = mse == 0 ? 1000.0 : 10.0 * std::log10(65535.0 * 65535.0 / mse);
  return d;
}

// A PNG's cLLi chunk: MaxCLL and MaxFALL in nits; nullopt for none.
std::optional<std::pair<double, double>> PngLightLevels(const std::vector<uint8_t>& png) {
  const auto big = [&](size_t at) {
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + big(at)) {
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "cLLi" && big(at) == 8)
      return std::pair{big(at + 8) / 10000.0, big(at + 12) / 10000.0};
  }
  return std::nullopt;
}

class AvifHdr : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
    input_ = "in" + fs::path(GetParam()).extension().string();
    fs::copy_file(CorpusDir() / "hdr" / GetParam(), dir / input_);
  }
  ProcessResult Run(std::vector<std::string> arguments, const std::string& output) {
    arguments.insert(arguments.end(), {"--output", output, input_});
    return RunConverter(arguments, dir.path());
  }
  TempDir dir;
  std::string input_;
};

TEST_P(AvifHdr, KeepsTheHdrPngsPqCodes) {
  ASSERT_EQ(Run({"--hdr"}, "ref.png").exitCode, 0);
  ASSERT_EQ(Run({"--hdr", "--lossless"}, "lossless.avif").exitCode, 0);
  ASSERT_EQ(Run({"--hdr", "-q", "0.9"}, "q90.avif").exitCode, 0);
  Decoded ref, lossless, q90;
  ASSERT_EQ(DecodeFile(dir / "ref.png", &ref), S_OK);
  ASSERT_EQ(DecodeFile(dir / "lossless.avif", &lossless), S_OK);
  ASSERT_EQ(DecodeFile(dir / "q90.avif", &q90), S_OK);
  ASSERT_EQ(ref.meaning.transfer, Transfer::Pq);
  for (const Decoded* avif : {&lossless, &q90}) {
    EXPECT_EQ(avif->meaning, ref.meaning);
    ASSERT_EQ(avif->image.width, ref.image.width);
    ASSERT_EQ(avif->image.height, ref.image.height);
    ASSERT_EQ(FindPixelFormat(avif->image.format)->bitsPerChannel, 16u);
  }
  // clli states the HDR PNG's light levels, in whole nits.
  const auto png = PngLightLevels(ReadFileBytes(dir / "ref.png"));
  ASSERT_TRUE(png);
  for (const char* name : {"lossless.avif", "q90.avif"}) {
    const auto clli = avif::FindContentLightLevel(ReadFileBytes(dir / name));
    ASSERT_TRUE(clli) << name;
    EXPECT_NEAR(clli->maxCll, png->first, std::max(0.5, png->first * 0.01)) << name;
    EXPECT_NEAR(clli->maxFall, png->second, std::max(0.5, png->second * 0.01)) << name;
  }
  // avifdec reads it as PQ BT.2100.
  if (Installed("avifdec --version")) {
    std::string info;
    ASSERT_EQ(RunCommand("avifdec --info " + Quoted((dir / "q90.avif").string()), &info), 0);
    for (const char* line : {"Color Primaries: 9", "Transfer Char. : 16", "Matrix Coeffs. : 9"})
      EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
  }
  const Difference exact = CompareRgb16(ref.image, lossless.image);
  const Difference lossy = CompareRgb16(ref.image, q90.image);
  // One 12-bit code is 16 of ours, and the PNG's codes round once more to 12 bits.
  EXPECT_LE(exact.worst, 65535.0 / 4095.0 * 1.5) << "16-bit codes apart";
  EXPECT_GE(lossy.psnr, 45.0);
  RecordProperty("lossless_worst_16bit_codes", std::to_string(exact.worst));
  RecordProperty("q90_psnr_db", std::to_string(lossy.psnr));
  std::printf("%s: lossless worst %.1f codes (PSNR %.1f dB), q0.9 PSNR %.2f dB, %ju / %ju bytes\n",
              GetParam(), exact.worst, exact.psnr, lossy.psnr,
              static_cast<uintmax_t>(fs::file_size(dir / "lossless.avif")),
              static_cast<uintmax_t>(fs::file_size(dir / "q90.avif")));
}

TEST_P(AvifHdr, BecomesScRgbHalfFloatsInHdPhotoAndSdrWithoutHdr) {
  ASSERT_EQ(Run({"--hdr", "--lossless"}, "hdr.avif").exitCode, 0);
  ASSERT_EQ(Run({"--hdr"}, "ref.png").exitCode, 0);
  ASSERT_EQ(RunConverter({"--hdr", "--lossless", "--output", "ref.hdp", "ref.png"}, dir.path()).exitCode, 0);
  ASSERT_EQ(RunConverter({"--hdr", "--lossless", "--output", "back.hdp", "hdr.avif"}, dir.path()).exitCode,
            0);
  Decoded back, ref;
  ASSERT_EQ(DecodeFile(dir / "back.hdp", &back), S_OK);
  ASSERT_EQ(DecodeFile(dir / "ref.hdp", &ref), S_OK);
  EXPECT_EQ(back.image.format, GUID_WICPixelFormat64bppRGBAHalf);
  EXPECT_EQ(back.meaning.transfer, Transfer::Linear);
  // The same light as from the HDR PNG, within the AVIF's 12-bit PQ steps
  // of the pixel's brightest channel (BT.2020 to BT.709 mixes them).
  ASSERT_EQ(back.image.pixels.size(), ref.image.pixels.size());
  const auto* a = reinterpret_cast<const uint16_t*>(back.image.pixels.data());
  const auto* b = reinterpret_cast<const uint16_t*>(ref.image.pixels.data());
  size_t apart = 0;
  for (size_t p = 0; p < back.image.pixels.size() / 8; ++p) {
    float brightest = 0;
    for (size_t c = 0; c < 3; ++c) brightest = std::max(brightest, std::fabs(HalfToFloat(b[p * 4 + c])));
    for (size_t c = 0; c < 4; ++c) {
      if (std::fabs(HalfToFloat(a[p * 4 + c]) - HalfToFloat(b[p * 4 + c])) > 0.02f * brightest + 0.001f)
        ++apart;
    }
  }
  EXPECT_EQ(apart, 0u) << "samples further from the HDR PNG's than 2 % of their pixel's brightest";
  // Without --hdr, tone mapped to SDR: at the source's depth (10-bit AVIF
  // samples for HDR sources, as 16-bit PNGs), or at the depth asked for.
  const struct {
    std::vector<std::string> arguments;
    UINT bits;
  } sdrRuns[] = {{{}, 16}, {{"--depth", "8"}, 8}};
  for (const auto& run : sdrRuns) {
    ASSERT_EQ(Run(run.arguments, "sdr.avif").exitCode, 0);
    Decoded sdr;
    ASSERT_EQ(DecodeFile(dir / "sdr.avif", &sdr), S_OK);
    EXPECT_FALSE(sdr.meaning.IsHdr());
    EXPECT_EQ(FindPixelFormat(sdr.image.format)->bitsPerChannel, run.bits);
    fs::remove(dir / "sdr.avif");
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, AvifHdr,
                         testing::Values("Jxr_HdrScene.jxr", "Jxr_HdrRuler.jxr", "Jxr_HdrWithIcc.jxr",
                                         "forest.exr", "interior.exr"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return CaseName(info.param);
                         });

}  // namespace
}  // namespace vexmora::test
