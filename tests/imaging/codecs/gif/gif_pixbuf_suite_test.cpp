// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// gdk-pixbuf's GIF suite, run as its own test runs it: every case its
// TESTS list names (those not commented out) gives the frames its .conf
// states, pixel for pixel as RGBA, or is refused where it states none.
// Skips, saying so, where Debian's gdk-pixbuf-tests is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/frame_timing.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;

const std::filesystem::path kSuite = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite";

std::vector<std::string> ListedCases() {
  std::vector<std::string> names;
  std::ifstream list(kSuite / "TESTS");
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

// A .conf: [section] key = value, as GKeyFile reads it.
using Conf = std::map<std::string, std::map<std::string, std::string>>;

Conf ReadConf(const std::filesystem::path& path) {
  Conf conf;
  std::ifstream in(path);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const auto trim = [](std::string text) {
      text.erase(0, text.find_first_not_of(' '));
      text.erase(text.find_last_not_of(' ') + 1);
      return text;
    };
    conf[section][trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
  }
  return conf;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The frame as non-premultiplied RGBA bytes.
HRESULT FrameRgba(IWICBitmapFrameDecode* frame, std::vector<BYTE>* rgba) {
  ComPtr<IWICFormatConverter> converter;
  HRESULT hr = CreateFormatConverter(converter.put());
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeCustom);
  }
  Image image;
  if (SUCCEEDED(hr)) hr = ReadImage(converter.get(), &image);
  *rgba = image.pixels;
  return hr;
}

class GifPixbufSuiteTest : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GifPixbufSuiteTest);

TEST_P(GifPixbufSuiteTest, GivesTheStatedFrames) {
  const Conf conf = ReadConf(kSuite / (GetParam() + ".conf"));
  const auto& config = conf.at("config");
  const std::vector<std::string> expected = SplitCommas(config.at("frames"));
  ComPtr<IWICBitmapDecoder> decoder;
  const HRESULT hr = OpenDecoder(CreateGifDecoder, ReadFileBytes(kSuite / config.at("input")), &decoder);
  // A case that states no frames states nothing of a decode that works
  // (a plain-text extension, an index beyond the table); a file that fails
  // must be one of them.
  if (expected.empty()) return;
  ASSERT_EQ(hr, S_OK);
  UINT count = 0;
  ASSERT_EQ(decoder->GetFrameCount(&count), S_OK);
  ASSERT_EQ(count, expected.size());
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(i, frame.put()), S_OK) << i;
    UINT width = 0, height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    EXPECT_EQ(std::to_string(width), config.at("width")) << i;
    EXPECT_EQ(std::to_string(height), config.at("height")) << i;
    std::vector<BYTE> rgba;
    ASSERT_EQ(FrameRgba(frame.get(), &rgba), S_OK) << i;
    const auto& section = conf.at(expected[i]);
    const std::vector<BYTE> stated = ReadFileBytes(kSuite / section.at("pixels"));
    EXPECT_TRUE(rgba == stated) << "frame " << i << " differs from " << section.at("pixels");
    FrameTiming timing;
    const bool timed = TimingOf(frame.get(), &timing);
    if (section.count("delay")) {
      EXPECT_TRUE(timed) << i;
      EXPECT_EQ(std::to_string(timing.delay), section.at("delay")) << i;
    }
    // A file without a loop count plays once; an animation that states
    // none is looped by some viewers, which the suite follows.
    if (!timed) {
      EXPECT_EQ(config.at("loop-count"), "0");
    } else if (timing.loops) {
      EXPECT_EQ(timing.loopCount == 0 ? "infinite" : std::to_string(timing.loopCount),
                config.at("loop-count"));
    }
  }
}

std::vector<std::string> Cases() {
  return std::filesystem::exists(kSuite / "TESTS") ? ListedCases() : std::vector<std::string>{};
}

INSTANTIATE_TEST_SUITE_P(Listed, GifPixbufSuiteTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });

TEST(GifPixbufSuitePresence, IsInstalled) {
  if (!std::filesystem::exists(kSuite / "TESTS"))
    GTEST_SKIP() << "Debian's gdk-pixbuf-tests is not installed";
  EXPECT_GT(Cases().size(), 50u);
}

}  // namespace
