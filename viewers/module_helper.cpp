// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "viewers/module_helper.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "imaging/helper_programs.h"

namespace vexmora::viewers {

// dladdr names the file that holds the given address, so a caller passes a function of its own. A
// failed lookup also uses up the once flag, and later calls change nothing.
void UseHelperOfModule(const void* addressInModule, const char* binFromModule) {
  static std::once_flag once;
  std::call_once(once, [&] {
    Dl_info module{};
    if (!dladdr(addressInModule, &module) || !module.dli_fname) return;
    const std::filesystem::path folder = std::filesystem::path(module.dli_fname).parent_path();
    if (!FindHelpersFrom(folder)) FindHelpersFrom(folder / binFromModule);
  });
}

}  // namespace vexmora::viewers
