// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/helper_programs.h"

#include <unistd.h>

#include "imaging/codecs/jxr/helper/jxr_helper_settings.h"

namespace vexmora {

bool FindHelpersFrom(const std::filesystem::path& programDir) {
  const std::filesystem::path helper = jxr::FindJxrHelper(programDir);
  if (access(helper.c_str(), X_OK) != 0) return false;
  jxr::JxrHelperSettings settings = jxr::GetJxrHelperSettings();
  settings.program = helper.string();
  jxr::SetJxrHelperSettings(settings);
  return true;
}

}  // namespace vexmora
