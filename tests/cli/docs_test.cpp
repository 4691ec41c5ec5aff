// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The man page and the manual list the formats and presets the code has, so
// a codec or preset added to the code shows up here until they say so too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/formats.h"
#include "cli/options.h"
#include "cli/tiff_compression.h"
#include "conversion/batch_naming.h"
#include "conversion/conversion_defaults.h"
#include "imaging/io/utf8.h"

namespace vexmora::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Read(const std::string& relative) {
  std::ifstream in(fs::path(VEXMORA_SOURCE_DIR) / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << relative << " is missing";
  return text.str();
}

std::string CollapseSpace(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The page's words as a reader sees them: no font changes, plain hyphens.
std::string ManPageText() {
  std::string text = std::regex_replace(Read("cli/vexmora-convert.1"), std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return CollapseSpace(text);
}

std::string ManualText() { return CollapseSpace(Read("docs/manual.html")); }

std::string Quality(float quality) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", quality);
  return text;
}

// "35dB (0.15), 38dB (0.20), ... 53dB (0.45) or 56dB (0.50)", with or without the qualities.
std::string PresetSentence(bool withQualities) {
  std::string sentence;
  for (size_t i = 0; i < kQualityPresets.size(); ++i) {
    if (i) sentence += i + 1 == kQualityPresets.size() ? " or " : ", ";
    sentence += kQualityPresets[i].caption;
    if (withQualities) sentence += " (" + Quality(kQualityPresets[i].quality) + ")";
  }
  return sentence;
}

TEST(Documents, ListEveryFormatWeReadAndWrite) {
  for (const auto& [name, text] : {std::pair{"man page", ManPageText()}, std::pair{"manual", ManualText()}}) {
    EXPECT_THAT(text, HasSubstr(TargetFormatList())) << "the " << name << " lists the formats --to writes";
    EXPECT_THAT(text, HasSubstr(ImageFormatList())) << "the " << name << " lists the formats read";
  }
}

TEST(Documents, ListEveryPresetWithItsQuality) {
  EXPECT_THAT(ManPageText(), HasSubstr(PresetSentence(true)));
  const std::string manual = ManualText();
  EXPECT_THAT(manual, HasSubstr(PresetSentence(false))) << "the manual's option table";
  std::string captions = "<tr><th>Button</th>";
  std::string qualities = "<tr><th>Quality</th>";
  for (const QualityPreset& preset : kQualityPresets) {
    captions += "<td>" + std::string(preset.caption) + "</td>";
    qualities += "<td>" + Quality(preset.quality) + "</td>";
  }
  EXPECT_THAT(manual, HasSubstr(captions + "</tr>")) << "the manual's preset table";
  EXPECT_THAT(manual, HasSubstr(qualities + "</tr>")) << "the manual's preset table";
}

// The manual's table of what the window converts has a row for each codec
// whose files the batch converts, naming all of its extensions.
TEST(Documents, TheManualNamesEveryExtensionTheBatchConverts) {
  const std::string manual = ManualText();
  for (const CodecEntry& codec : RegisteredCodecs()) {
    const std::vector<std::wstring> extensions = CodecExtensions(codec);
    if (!BatchOutputPath(L"x." + extensions.front(), kDefaultQuality)) continue;
    std::string cell;
    for (const std::wstring& extension : extensions)
      cell += (cell.empty() ? "." : ", .") + WideToUtf8(extension);
    EXPECT_THAT(manual, HasSubstr("<tr><td>" + cell + "</td>"));
  }
}

// The page options and the name the naming rule gives a page.
TEST(Documents, DescribeThePageOptionsWithTheNameAPageGets) {
  const std::string example =
      WideToUtf8(PageOutputPath(OutputPathFor(L"scan.tif", kDefaultQuality, L"hdp"), 2)) +
      " is the second page";
  for (const auto& [name, text] : {std::pair{"man page", ManPageText()}, std::pair{"manual", ManualText()}}) {
    for (const std::string& words : {std::string("--page "), std::string("--pages each"), example})
      EXPECT_THAT(text, HasSubstr(words)) << "the " << name;
  }
}

// An option the converter takes is one the reader can look up.
TEST(Documents, DescribeEveryOptionOfTheHelp) {
  const std::string help = HelpText();
  const std::string manPage = ManPageText();
  const std::string manual = ManualText();
  const std::regex option(R"(\n  (-., |    )(--[a-z0-9-]+))");
  size_t options = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    ++options;
    EXPECT_THAT(manPage, HasSubstr(name)) << "the man page";
    EXPECT_THAT(manual, HasSubstr(name)) << "the manual";
  }
  EXPECT_GT(options, 20u) << "the help's option lines were not found";
}

TEST(Documents, DescribeTheHdrOptionsAndShowTheFigure) {
  const std::string manual = ManualText();
  for (const auto& [name, text] : {std::pair{"man page", ManPageText()}, std::pair{"manual", manual}}) {
    for (const char* word : {"--tonemap", "--sdr-white", "--peak", "--exposure", "--gamut", "--hdr",
                             "--depth", "bt2390", "reinhard", "hable", "aces"})
      EXPECT_THAT(text, HasSubstr(word)) << "the " << name;
  }
  EXPECT_THAT(manual, HasSubstr("<img src=\"hdr-clip-and-bt2390.png\""));
}

// Each name --compression takes, and which is the default.
TEST(Documents, DescribeEveryTiffCompression) {
  const std::string manual = ManualText();
  EXPECT_THAT(manual, HasSubstr("<td>--compression " + TiffCompressionList() + "</td>"));
  for (const auto& [name, text] : {std::pair{"man page", ManPageText()}, std::pair{"manual", manual}}) {
    EXPECT_THAT(text, HasSubstr("--compression")) << "the " << name;
    std::istringstream methods(TiffCompressionList());
    for (std::string method; std::getline(methods, method, '|');) {
      const bool isDefault = method == TiffCompressionName(TiffCompressionDefault);
      EXPECT_THAT(text, HasSubstr(method + (isDefault ? " (the default)" : ""))) << "the " << name;
    }
  }
}

// Every option --help lists is described in both, so one added to the
// code shows up here until the documents say what it does.
TEST(Documents, DescribeEveryOptionTheHelpLists) {
  const std::string help = HelpText();
  const std::string manual = ManualText();
  const std::string manPage = ManPageText();
  const std::regex option(R"(--[a-z][a-z0-9-]*)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    EXPECT_THAT(manPage, HasSubstr(it->str())) << "the man page";
    EXPECT_THAT(manual, HasSubstr(it->str())) << "the manual";
  }
}

TEST(Documents, SayWhatStrippingKeeps) {
  for (const auto& [name, text] : {std::pair{"man page", ManPageText()}, std::pair{"manual", ManualText()}}) {
    for (const char* words :
         {"--strip-metadata", "--no-gps", "colour profile", "resolution", "orientation stay"})
      EXPECT_THAT(text, HasSubstr(words)) << "the " << name;
  }
}

// A lossless JPEG XL of a JPEG is the JPEG recompressed (the cli tests
// hold the converter to it); both documents say when, and what it keeps.
TEST(Documents, SayALosslessJpegXlOfAJpegIsTheJpegRecompressed) {
  for (const auto& [name, text] : {std::pair{"man page", ManPageText()}, std::pair{"manual", ManualText()}}) {
    for (const char* words :
         {"neither turned upright nor with metadata left out", "recompressed from its own coding",
          "rebuilds the very JPEG file", "less any comment", "arithmetic coding"})
      EXPECT_THAT(text, HasSubstr(words)) << "the " << name;
  }
}

}  // namespace
}  // namespace vexmora::cli
