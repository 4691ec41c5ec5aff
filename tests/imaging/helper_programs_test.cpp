// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A plugin names the folder our programs lie in: the helpers are taken from
// there only when every codec's is there.

#include "imaging/helper_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "imaging/codecs/jxl/helper/jxl_decode_client.h"
#include "imaging/codecs/jxr/helper/jxr_helper_settings.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

void PutProgram(const std::filesystem::path& path) {
  WriteFileBytes(path, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  chmod(path.c_str(), 0700);
}

TEST(HelperPrograms, AreTakenFromAFolderThatHoldsThemAll) {
  const jxr::JxrHelperSettings savedJxr = jxr::GetJxrHelperSettings();
  const jxl::JxlHelperSettings savedJxl = jxl::GetJxlHelperSettings();
  TempDir dir;
  PutProgram(dir / "vexmora-jxr-decode");
  EXPECT_FALSE(FindHelpersFrom(dir.path())) << "the JPEG XL helper is missing";
  EXPECT_EQ(jxr::GetJxrHelperSettings().program, savedJxr.program);
  EXPECT_EQ(jxl::GetJxlHelperSettings().program, savedJxl.program);

  PutProgram(dir / "vexmora-jxl-decode");
  EXPECT_TRUE(FindHelpersFrom(dir.path()));
  EXPECT_EQ(jxr::GetJxrHelperSettings().program, (dir / "vexmora-jxr-decode").string());
  EXPECT_EQ(jxl::GetJxlHelperSettings().program, (dir / "vexmora-jxl-decode").string());
  jxr::SetJxrHelperSettings(savedJxr);
  jxl::SetJxlHelperSettings(savedJxl);
}

}  // namespace
}  // namespace vexmora::test
