// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The converter loads libjxl and libavif (and what they bring: Highway, the
// AV1 codecs) only for a conversion that reads or writes their formats; the
// dynamic loader's own report (LD_DEBUG=libs) says which libraries it loaded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// What the loader loaded for one conversion of the corpus's small RGB TIFF to format.
std::string LibrariesLoadedFor(const std::string& format, const TempDir& dir) {
  fs::copy_file(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / "in.tif", fs::copy_options::overwrite_existing);
  setenv("LD_DEBUG", "libs", 1);
  const ProcessResult result = RunConverter({"--to", format, "-o", "out", "in.tif"}, dir.path());
  unsetenv("LD_DEBUG");
  EXPECT_EQ(result.exitCode, 0) << format;
  EXPECT_TRUE(fs::exists(dir / "out" / ("in." + format))) << format;
  return result.err;
}

TEST(CodecLibraries, AreLoadedOnlyForTheirOwnFormats) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const TempDir dir;
  const std::string toBmp = LibrariesLoadedFor("bmp", dir);
  ASSERT_NE(toBmp.find("libtiff.so"), std::string::npos) << "the loader reported nothing:\n" << toBmp;
  EXPECT_EQ(toBmp.find("libjxl"), std::string::npos);
  EXPECT_EQ(toBmp.find("libhwy"), std::string::npos);
  EXPECT_EQ(toBmp.find("libavif"), std::string::npos);
  EXPECT_EQ(toBmp.find("libaom"), std::string::npos);
  const std::string toJxl = LibrariesLoadedFor("jxl", dir);
  EXPECT_NE(toJxl.find("libjxl.so"), std::string::npos);
  EXPECT_NE(toJxl.find("libjxl_threads.so"), std::string::npos);
  EXPECT_EQ(toJxl.find("libavif"), std::string::npos);
  const std::string toAvif = LibrariesLoadedFor("avif", dir);
  EXPECT_NE(toAvif.find("libavif.so"), std::string::npos);
  EXPECT_EQ(toAvif.find("libjxl"), std::string::npos);
}

}  // namespace
}  // namespace vexmora::test
