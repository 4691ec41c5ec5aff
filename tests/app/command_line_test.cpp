// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vexmora {
namespace {

using Action = AppCommandLine::Action;

// Relative arguments are expected joined to the current folder; an absolute one such as
// /abs/b.tiff stays as it is.
std::wstring InCurrentFolder(const std::string& name) {
  return (std::filesystem::current_path() / name).wstring();
}

TEST(ParseAppCommandLine, TakesFilesAsADropWouldGiveThem) {
  // A lone dash counts as a file name, not as an option.
  const AppCommandLine parsed = ParseAppCommandLine({"a.jxr", "/abs/b.tiff", "-", "sub/c.tif"});
  EXPECT_EQ(parsed.action, Action::Run);
  EXPECT_EQ(parsed.files, (std::vector<std::wstring>{InCurrentFolder("a.jxr"), L"/abs/b.tiff",
                                                     InCurrentFolder("-"), InCurrentFolder("sub/c.tif")}));
  EXPECT_TRUE(ParseAppCommandLine({}).files.empty());
}

TEST(ParseAppCommandLine, AnswersHelpAndVersionWhateverElseIsGiven) {
  // Help and version win even over an unknown option given earlier, but after "--" the text --help
  // is only a file name, so the action is Run.
  const struct {
    std::vector<std::string> arguments;
    Action action;
  } cases[] = {
      {{"--help"}, Action::Help},
      {{"a.tif", "-h"}, Action::Help},
      {{"--version", "--help"}, Action::Version},
      {{"--bogus", "--version"}, Action::Version},
      {{"--", "--help"}, Action::Run},
      {{"--bogus", "a.tif"}, Action::UsageError},
      {{"a.tif", "-x"}, Action::UsageError},
  };
  for (const auto& c : cases) {
    // The first argument labels a failing case, so no case may have an empty list: front() needs
    // an element.
    EXPECT_EQ(ParseAppCommandLine(c.arguments).action, c.action) << c.arguments.front();
  }
  // Of two unknown options, the error names the first.
  EXPECT_EQ(ParseAppCommandLine({"a.tif", "-x", "--also"}).error, "unknown option -x");
  EXPECT_EQ(ParseAppCommandLine({"--", "-x.tif"}).files,
            std::vector<std::wstring>{InCurrentFolder("-x.tif")});
}

}  // namespace
}  // namespace vexmora
