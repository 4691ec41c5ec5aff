// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The PNGs of other projects' test suites as Debian ships them (libjxl's
// test data with its PngSuite, gdk-pixbuf's and SDL2_image's tests): every
// image Pillow reads decodes to the stored values Pillow gives, as 8-bit
// RGBA (within 1 where the file holds 16 bits, which Pillow cuts and we
// round). Skips, saying so, where a package or Pillow is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "imaging/codecs/png/png_codec.h"
#include "imaging/pixels/format_converter.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;

const std::filesystem::path kSuites[] = {"/usr/share/libjxl-testdata",
                                         "/usr/libexec/installed-tests/gdk-pixbuf",
                                         "/usr/libexec/installed-tests/SDL2_image"};

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> files;
  for (const std::filesystem::path& suite : kSuites) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(suite, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".png") files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class PngSuiteTest : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PngSuiteTest);

TEST_P(PngSuiteTest, DecodesThePixelsPillowReads) {
  if (!PillowInstalled()) GTEST_SKIP() << "Pillow and numpy for /usr/bin/python3 are missing";
  const std::filesystem::path file = GetParam();
  std::vector<uint8_t> pillow;
  const std::string summary =
      AskPillow(file, "out.write(bytes(np.asarray(im.convert('RGBA'))))\nprint('read')", &pillow);
  if (summary != "read\n") GTEST_SKIP() << "Pillow does not read it either";
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreatePngDecoder, ReadFileBytes(file), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  GUID format{};
  ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
  ComPtr<IWICFormatConverter> converter;
  ASSERT_EQ(CreateFormatConverter(converter.put()), S_OK);
  ASSERT_EQ(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr,
                                  0, WICBitmapPaletteTypeCustom),
            S_OK);
  Image ours;
  ASSERT_EQ(ReadImage(converter.get(), &ours), S_OK);
  ASSERT_EQ(ours.pixels.size(), pillow.size());
  const PixelFormatInfo* info = FindPixelFormat(format);
  const int tolerance = info && info->bitsPerChannel == 16 ? 1 : 0;
  size_t differ = 0;
  for (size_t i = 0; i < pillow.size(); ++i) {
    if (std::abs(int{ours.pixels[i]} - int{pillow[i]}) > tolerance) ++differ;
  }
  EXPECT_EQ(differ, 0u) << "samples that differ from Pillow's";
}

// Named by the package's folder and the path below it, and the index, as
// two names may differ only in what a test name cannot hold (random-image.png, random_image.png).
std::string CaseOf(const std::string& file) {
  for (const std::filesystem::path& suite : kSuites) {
    const std::string root = suite.string() + "/";
    if (file.starts_with(root)) return CaseName(suite.filename().string() + "_" + file.substr(root.size()));
  }
  return CaseName(file);
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuiteTest, ::testing::ValuesIn(SuiteFiles()), [](const auto& info) {
  return CaseOf(info.param) + "_" + std::to_string(info.index);
});

TEST(PngSuitePresence, IsInstalled) {
  if (SuiteFiles().empty()) {
    GTEST_SKIP() << "Debian's libjxl-testdata, gdk-pixbuf-tests and libsdl2-image-tests are not installed";
  }
  EXPECT_GE(SuiteFiles().size(), 8u);
}

}  // namespace
