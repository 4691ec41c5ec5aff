// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/helper/jxr_helper_settings.h"

#include <unistd.h>

#include <mutex>

#include "imaging/codec_kit/helper/helper_spawn.h"
#include "imaging/codecs/jxr/helper/jxr_decode_protocol.h"
#include "imaging/codecs/jxr/jxr_codec.h"

namespace vexmora::jxr {
namespace {

// Holds the process's one copy of the helper settings behind a mutex and works out from it which
// executable to run. Settings go in and out as whole structs by value, so a caller keeps a
// snapshot that later changes do not touch. The path lookups start from such a snapshot, and the
// check for a missing helper starts from the path.
std::mutex g_settingsMutex;
JxrHelperSettings g_settings;

}  // namespace

std::filesystem::path FindJxrHelper(const std::filesystem::path& programDir) {
  return FindHelperProgram(programDir, protocol::kHelperName);
}

JxrHelperSettings GetJxrHelperSettings() {
  std::lock_guard lock(g_settingsMutex);
  return g_settings;
}

void SetJxrHelperSettings(const JxrHelperSettings& settings) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = settings;
}

std::filesystem::path JxrHelperPath(const JxrHelperSettings& settings) {
  // A configured program is returned as it stands, with no check here that it exists.
  if (!settings.program.empty()) return settings.program;
  return FindHelperProgram(protocol::kHelperName);
}

std::filesystem::path JxrHelperPath() { return JxrHelperPath(GetJxrHelperSettings()); }

}  // namespace vexmora::jxr

namespace vexmora {

std::string JxrDecodeHelperPath() { return jxr::JxrHelperPath().string(); }

std::string JxrMissingHelper() {
  const std::string helper = JxrDecodeHelperPath();
  // An empty string means the file exists and this process may execute it.
  if (!helper.empty() && access(helper.c_str(), X_OK) == 0) return {};
  return "the HD Photo decoding helper is missing: it was looked for at " +
         (helper.empty() ? std::string("(no path: the program's own location is unknown)") : helper);
}

}  // namespace vexmora
