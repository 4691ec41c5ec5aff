// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "viewers/module_helper.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"

namespace vexmora::viewers {

void UseHelperOfModule(const void* addressInModule, const char* binFromModule) {
  static std::once_flag once;
  std::call_once(once, [&] {
    Dl_info module{};
    if (!dladdr(addressInModule, &module) || !module.dli_fname) return;
    const std::filesystem::path folder = std::filesystem::path(module.dli_fname).parent_path();
    std::filesystem::path helper = jxr::FindJxrHelper(folder);
    if (access(helper.c_str(), X_OK) != 0) helper = jxr::FindJxrHelper(folder / binFromModule);
    if (access(helper.c_str(), X_OK) != 0) return;
    jxr::JxrHelperSettings settings = jxr::GetJxrHelperSettings();
    settings.program = helper.string();
    jxr::SetJxrHelperSettings(settings);
  });
}

}  // namespace vexmora::viewers
