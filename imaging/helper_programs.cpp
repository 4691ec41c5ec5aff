// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/helper_programs.h"

#include <unistd.h>

#include "imaging/codecs/jxl/helper/jxl_decode_client.h"
#include "imaging/codecs/jxr/helper/jxr_helper_settings.h"

namespace vexmora {

// Points the settings of both decode helpers at programs found from one folder. Both must be
// executable before either setting changes, so one missing helper leaves the two as they were.
bool FindHelpersFrom(const std::filesystem::path& programDir) {
  const std::filesystem::path jxrHelper = jxr::FindJxrHelper(programDir);
  const std::filesystem::path jxlHelper = jxl::FindJxlHelper(programDir);
  if (access(jxrHelper.c_str(), X_OK) != 0 || access(jxlHelper.c_str(), X_OK) != 0) return false;
  // Read, changed and written back whole, so the other settings keep their values.
  jxr::JxrHelperSettings jxrSettings = jxr::GetJxrHelperSettings();
  jxrSettings.program = jxrHelper.string();
  jxr::SetJxrHelperSettings(jxrSettings);
  jxl::JxlHelperSettings jxlSettings = jxl::GetJxlHelperSettings();
  jxlSettings.program = jxlHelper.string();
  jxl::SetJxlHelperSettings(jxlSettings);
  return true;
}

}  // namespace vexmora
