// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL decoder's side of vexmora-jxl-decode: a file's header, or its
// header and pixels, read by a helper that serves file after file (one
// that waits is taken when there is one), its every answer checked and
// waited for no longer than the watchdog allows. Whatever the helper does
// (crash, hang, exceed its limits, write garbage) ends in a failure code;
// a file that wants more memory than the budget allows is refused with
// WINCODEC_ERR_IMAGESIZEOUTOFRANGE.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "imaging/codecs/jxl/jxl_header.h"
#include "imaging/com/interfaces.h"

namespace vexmora::jxl {

struct JxlHelperSettings {
  std::string program;                     // empty: the one for the running executable
  int timeoutMs = 30000;                   // longest wait for the header, or with no pixels come
  int msPerMegapixel = 1000;               // more for the pixels, by their count
  uint64_t allowanceBytes = 96ull << 20;   // address space besides the memory budget: libjxl's
                                           // own state, the program and its libraries
  uint64_t threadStackBytes = 8ull << 20;  // and each of libjxl's threads'
  unsigned cpuSeconds = 300;
};
JxlHelperSettings GetJxlHelperSettings();
void SetJxlHelperSettings(const JxlHelperSettings& settings);

// The helper for programs in programDir, and where it is looked for now.
std::filesystem::path FindJxlHelper(const std::filesystem::path& programDir);
std::filesystem::path JxlHelperPath();

// The header of the file in stream from start; with pixelsFd (a shared
// memory file as large as the pixels the header states), the pixels too,
// decoded by libjxl's threads (0: its calling thread alone).
HRESULT DecodeInHelper(IStream* stream, uint64_t start, JxlHeader* header, int pixelsFd = -1,
                       unsigned threads = 0);

}  // namespace vexmora::jxl
