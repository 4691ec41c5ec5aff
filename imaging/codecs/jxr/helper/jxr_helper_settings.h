// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Which decode helper runs, and within what limits: one set of settings for
// the process, read as each helper starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vexmora::jxr {

// The helper for programs in programDir: beside them in the build tree,
// else where the install puts it (libexec/vexmora/ beside their bin/).
std::filesystem::path FindJxrHelper(const std::filesystem::path& programDir);

struct JxrHelperSettings {
  std::string program;                  // empty: FindJxrHelper for the running executable
  int timeoutMs = 30000;                // longest wait for more rows, sent or decoded
  int msPerMegapixel = 1000;            // with timeoutMs, the ceiling on one whole decode
  uint64_t memoryBytes = 512ull << 20;  // address space, besides the memory budget when a whole
                                        // image is turned
  unsigned cpuSeconds = 300;
  uint64_t minPiecePixels = 1u << 20;  // the smallest piece of an image worth a helper of its own
};
JxrHelperSettings GetJxrHelperSettings();
void SetJxrHelperSettings(const JxrHelperSettings& settings);

// Where the helper is looked for with these settings, and with the current ones.
std::filesystem::path JxrHelperPath(const JxrHelperSettings& settings);
std::filesystem::path JxrHelperPath();

}  // namespace vexmora::jxr
