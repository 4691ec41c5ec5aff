// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Chromium (headless, a screenshot of a page holding one image) reads our
// PQ AVIF and our HDR PNG by their CICP. Headless Chromium draws SDR, so the
// check is by comparison: the same PQ codes as AVIF and as HDR PNG look
// alike, and unlike the same codes labelled sRGB; the PNG looks the same
// with its cICP alone and otherwise with its ICC profile alone. Chromium
// also reads the AVIF's clli (the PNG's cLLi it ignores): where MaxCLL
// reaches PQ's 10,000 nits it maps the picture down further, so the AVIF
// is compared without it as well. Skipped where chromium is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/factory.h"
#include "tests/cli/cli_process.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// The 8-bit BGRA pixels of an image file; empty when it does not decode.
std::vector<BYTE> Bgra8(const fs::path& file, UINT* width, UINT* height) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(CreateImagingFactory(factory.put())) ||
      FAILED(factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return {};
  Image image;
  if (FAILED(ReadImage(converter.get(), &image))) return {};
  *width = image.width;
  *height = image.height;
  return image.pixels;
}

// The mean absolute difference of B, G and R, in 8-bit codes.
double MeanDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / (static_cast<double>(a.size()) * 0.75);
}

// png without the chunks named in drop.
std::vector<uint8_t> WithoutChunks(const std::vector<uint8_t>& png, const std::vector<std::string>& drop) {
  const auto big = [&](size_t at) {
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  std::vector<uint8_t> out(png.begin(), png.begin() + 8);
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + big(at)) {
    const std::string type(png.begin() + static_cast<ptrdiff_t>(at + 4),
                           png.begin() + static_cast<ptrdiff_t>(at + 8));
    if (std::find(drop.begin(), drop.end(), type) == drop.end())
      out.insert(out.end(), png.begin() + static_cast<ptrdiff_t>(at),
                 png.begin() + static_cast<ptrdiff_t>(at + 12 + big(at)));
  }
  return out;
}

// avif with its nclx colour box saying sRGB (primaries 1, transfer 13)
// instead of PQ BT.2100; the matrix, and so the decoded codes, stay.
std::vector<uint8_t> LabelledSrgb(std::vector<uint8_t> avif) {
  static const std::string kNclx = "colrnclx";
  const auto at = std::search(avif.begin(), avif.end(), kNclx.begin(), kNclx.end());
  if (avif.end() - at < 15) return {};
  const auto fields = at + static_cast<ptrdiff_t>(kNclx.size());
  EXPECT_EQ(fields[1], 9) << "primaries";
  EXPECT_EQ(fields[3], 16) << "transfer";
  fields[1] = 1;
  fields[3] = 13;
  return avif;
}

// avif with its clli property renamed to a type no reader knows.
std::vector<uint8_t> WithoutClli(std::vector<uint8_t> avif) {
  static const std::string kClli(
      "\0\0\0\x0c"
      "clli",
      8);
  const auto at = std::search(avif.begin(), avif.end(), kClli.begin(), kClli.end());
  if (at == avif.end()) return {};
  std::copy_n("xxxx", 4, at + 4);
  return avif;
}

struct ChromiumCase {
  const char* file;
  bool clliMoves;  // MaxCLL at 10,000 nits (the HDRIs): Chromium maps the AVIF darker
};

class ChromiumHdr : public testing::TestWithParam<ChromiumCase> {
 protected:
  void SetUp() override {
    if (!Installed("chromium --version")) GTEST_SKIP() << "chromium is not installed";
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
    input_ = "in" + fs::path(GetParam().file).extension().string();
    fs::copy_file(CorpusDir() / "hdr" / GetParam().file, dir / input_);
  }

  ProcessResult Convert(std::vector<std::string> arguments, const std::string& output) {
    arguments.insert(arguments.end(), {"--output", output, input_});
    return RunConverter(arguments, dir.path());
  }

  // Chromium's screenshot of a page that shows image at its size, its
  // profile and home in the scratch folder; empty on failure.
  std::vector<BYTE> Shown(const std::string& image, UINT width, UINT height) {
    const fs::path page = dir / (image + ".html");
    const std::string html = "<!doctype html><html><body style=\"margin:0;background:#000\"><img src=\"" +
                             image + "\"></body></html>";
    WriteFileBytes(page, std::vector<uint8_t>(html.begin(), html.end()));
    const fs::path shot = dir / (image + ".shot.png");
    const std::string home = Quoted((dir / "home").string());
    std::string output;
    const int status =
        RunCommand("HOME=" + home + " XDG_CONFIG_HOME=" + home + " XDG_CACHE_HOME=" + home +
                       " timeout 120 chromium --headless=new --no-sandbox --disable-gpu "
                       "--hide-scrollbars --no-first-run --user-data-dir=" +
                       Quoted((dir / "profile").string()) + " --screenshot=" + Quoted(shot.string()) +
                       " --window-size=" + std::to_string(width) + "," + std::to_string(height) + " " +
                       Quoted("file://" + page.string()),
                   &output);
    EXPECT_EQ(status, 0) << output;
    UINT shotWidth = 0, shotHeight = 0;
    std::vector<BYTE> pixels = Bgra8(shot, &shotWidth, &shotHeight);
    EXPECT_EQ(shotWidth, width) << image;
    EXPECT_EQ(shotHeight, height) << image;
    return shotWidth == width && shotHeight == height ? pixels : std::vector<BYTE>{};
  }

  TempDir dir;
  std::string input_;
};

TEST_P(ChromiumHdr, ShowsOurPqAvifAndHdrPngByTheirCicp) {
  ASSERT_EQ(Convert({"--hdr"}, "hdr.png").exitCode, 0);
  ASSERT_EQ(Convert({"--hdr", "--lossless"}, "lossless.avif").exitCode, 0);
  ASSERT_EQ(Convert({"--hdr", "-q", "0.9"}, "q90.avif").exitCode, 0);
  const std::vector<uint8_t> png = ReadFileBytes(dir / "hdr.png");
  WriteFileBytes(dir / "plain.png", WithoutChunks(png, {"cICP", "cLLi", "iCCP"}));
  WriteFileBytes(dir / "cicp-only.png", WithoutChunks(png, {"iCCP"}));
  WriteFileBytes(dir / "icc-only.png", WithoutChunks(png, {"cICP", "cLLi"}));
  const std::vector<uint8_t> avif = ReadFileBytes(dir / "lossless.avif");
  const std::vector<uint8_t> relabelled = LabelledSrgb(WithoutClli(avif));
  ASSERT_FALSE(relabelled.empty()) << "no nclx colour box or no clli";
  WriteFileBytes(dir / "srgb.avif", relabelled);
  WriteFileBytes(dir / "no-clli.avif", WithoutClli(avif));

  UINT width = 0, height = 0;
  ASSERT_FALSE(Bgra8(dir / "hdr.png", &width, &height).empty());
  const std::vector<BYTE> hdrPng = Shown("hdr.png", width, height);
  ASSERT_FALSE(hdrPng.empty());
  const auto apart = [&](const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    return !a.empty() && a.size() == b.size() ? MeanDifference(a, b) : INFINITY;
  };
  const std::vector<BYTE> lossless = Shown("lossless.avif", width, height);
  const double noClli = apart(Shown("no-clli.avif", width, height), hdrPng);
  const double withClli = apart(lossless, hdrPng);
  const double q90 = apart(Shown("q90.avif", width, height), lossless);
  const double cicpOnly = apart(Shown("cicp-only.png", width, height), hdrPng);
  const double iccOnly = apart(Shown("icc-only.png", width, height), hdrPng);
  const std::vector<BYTE> plainPng = Shown("plain.png", width, height);
  const std::vector<BYTE> srgbAvif = Shown("srgb.avif", width, height);
  const double plain = apart(plainPng, hdrPng), srgb = apart(srgbAvif, hdrPng);
  const double srgbAlike = apart(srgbAvif, plainPng);
  std::printf(
      "%s, mean 8-bit difference as Chromium shows them: from the HDR PNG, the lossless AVIF %.2f (without "
      "clli %.2f), the PNG with cICP alone %.2f and with ICC alone %.2f, the codes labelled sRGB as PNG %.2f "
      "and as AVIF %.2f (%.2f apart); q0.9 AVIF from lossless %.2f\n",
      GetParam().file, withClli, noClli, cicpOnly, iccOnly, plain, srgb, srgbAlike, q90);
  // PQ AVIF and HDR PNG of the same codes look alike (12 against 16 bits).
  EXPECT_LE(noClli, 0.5);
  if (GetParam().clliMoves) {
    EXPECT_GE(withClli, 1.0) << "Chromium no longer reads the clli";
  } else {
    EXPECT_LE(withClli, 0.5);
  }
  EXPECT_LE(q90, 1.5);
  // The PNG is shown by its cICP, not its profile.
  EXPECT_EQ(cicpOnly, 0.0);
  EXPECT_GE(iccOnly, 1.0);
  // The same codes labelled sRGB look otherwise, in both formats alike.
  for (double other : {plain, srgb}) {
    EXPECT_GE(other, 2.0);
    EXPECT_GE(other, 10 * noClli);
  }
  EXPECT_LE(srgbAlike, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ChromiumHdr,
                         testing::Values(ChromiumCase{"Jxr_HdrScene.jxr", false},
                                         ChromiumCase{"forest.exr", true},
                                         ChromiumCase{"interior.exr", true}),
                         [](const testing::TestParamInfo<ChromiumCase>& info) {
                           return CaseName(info.param.file);
                         });

}  // namespace
}  // namespace vexmora::test
