// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Starts a decode helper with posix_spawn: only its channel, its container
// and /dev/null open in the child, signals at their defaults, in a process
// group of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codec_kit/helper/helper_child.h"
#include "imaging/com/com.h"

namespace vexmora {

// What the channel the helper writes its rows into may hold: the most an
// unprivileged process may ask of a pipe by default.
inline constexpr int kHelperChannelBytes = 1 << 20;

// Where a helper that serves one file reads it.
inline constexpr int kHelperInputDescriptor = 3;

// arguments[0] is the program. A served helper's channel is a socket that
// is also its standard input, for the requests to come; any other reads its
// container (inputFd) on descriptor 3. Either writes its rows to standard
// output, which is this side's channel.
HRESULT SpawnHelper(std::vector<std::string> arguments, bool serves, int inputFd, HelperChild* child);

// The helper program name for programs in programDir: beside them in the
// build tree, else where the install puts it (libexec/vexmora/ beside their bin/).
std::filesystem::path FindHelperProgram(const std::filesystem::path& programDir, const char* name);

// That for the running executable; empty when its location is unknown.
std::filesystem::path FindHelperProgram(const char* name);

}  // namespace vexmora
