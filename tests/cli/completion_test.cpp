// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The bash completion offers what the converter takes: every option of
// --help, the formats the codec table writes, the presets, and only images
// and folders to convert; so an option, codec or preset added to the code
// shows up here until the completion offers it too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/formats.h"
#include "cli/options.h"
#include "cli/tiff_compression.h"
#include "conversion/conversion_defaults.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::cli {
namespace {

namespace fs = std::filesystem;

// What bash offers after words, the last one being completed, in folder.
std::set<std::string> Complete(const std::vector<std::string>& words, const fs::path& folder = ".") {
  std::string array = "vexmora-convert";
  for (const std::string& word : words) array += " " + test::Quoted(word);
  const std::string script = "cd " + test::Quoted(folder.string()) + " && source " +
                             test::Quoted(VEXMORA_SOURCE_DIR "/cli/vexmora-convert.bash-completion") +
                             " && COMP_WORDS=(" + array + ") && COMP_CWORD=" + std::to_string(words.size()) +
                             " && _vexmora_convert && printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string said;
  EXPECT_EQ(test::RunCommand("bash -c " + test::Quoted(script), &said), 0) << said;
  std::set<std::string> offered;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.insert(line);
  return offered;
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(std::regex_replace(text, std::regex(","), " "));
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST(Completion, OffersEveryOptionOfTheHelp) {
  std::set<std::string> options;
  const std::string help = HelpText();
  const std::regex option(R"((?:^|\n)  (?:-., |    )(--[a-z0-9-]+))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    options.insert((*it)[1]);
  ASSERT_GT(options.size(), 20u);
  EXPECT_EQ(Complete({"-"}), options);
  EXPECT_EQ(Complete({"--de"}), (std::set<std::string>{"--depth"}));
}

TEST(Completion, OffersTheValuesOfAnOptionFromItsList) {
  std::set<std::string> presets;
  for (const QualityPreset& preset : kQualityPresets) presets.insert(std::string(preset.caption));
  EXPECT_EQ(Complete({"--preset", ""}), presets);
  EXPECT_EQ(Complete({"-p", "5"}), (std::set<std::string>{"50dB", "53dB", "56dB"}));
  EXPECT_EQ(Complete({"--to", ""}), Words(TargetFormatList()));
  EXPECT_EQ(Complete({"-t", "j"}), (std::set<std::string>{"jxr", "jpeg", "jpe", "jpg", "jfif", "jxl"}));
  EXPECT_EQ(Complete({"--pages", ""}), (std::set<std::string>{"each"}));
  std::set<std::string> compressions;
  std::istringstream methods(TiffCompressionList());
  for (std::string method; std::getline(methods, method, '|');) compressions.insert(method);
  EXPECT_EQ(Complete({"--compression", ""}), compressions);
  EXPECT_EQ(Complete({"--quality", ""}), std::set<std::string>{});
  EXPECT_EQ(Complete({"--page", ""}), std::set<std::string>{});
}

TEST(Completion, OffersImagesAndFoldersToConvert) {
  const test::TempDir dir;
  for (const char* name : {"a.tif", "B.JXR", "c.txt", "d.png", "notes"})
    test::WriteFileBytes(dir / name, {'x'});
  fs::create_directory(dir / "photos");
  // Every name the converter reads, in any letter case.
  for (const std::string& extension : Words(ImageFormatList()))
    test::WriteFileBytes(dir / ("e." + extension), {'x'});
  std::set<std::string> expected{"a.tif", "B.JXR", "d.png", "photos"};
  for (const std::string& extension : Words(ImageFormatList())) expected.insert("e." + extension);
  EXPECT_EQ(Complete({""}, dir.path()), expected);
  EXPECT_EQ(Complete({"-q", "0.5", "p"}, dir.path()), (std::set<std::string>{"photos"}));
  EXPECT_EQ(Complete({"--output-dir", ""}, dir.path()), (std::set<std::string>{"photos"}));
  EXPECT_EQ(Complete({"--files-from", "n"}, dir.path()), (std::set<std::string>{"notes"}));
}

}  // namespace
}  // namespace vexmora::cli
