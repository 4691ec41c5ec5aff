// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Why an output could not be written, as the converter tells it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The input's name fits its folder; the output's, three bytes longer, does not.
TEST(OutputReasons, AnOutputNameTooLongForItsFolderIsSaidToBe) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const TempDir dir;
  const std::string stem(250, 'n');
  fs::copy_file(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / (stem + ".tif"));
  const ProcessResult result = RunConverter({stem + ".tif"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(": the output's name " + stem + "-40.hdp is too long for its folder\n"));
}

}  // namespace
}  // namespace vexmora::test
