// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Starts a decode helper with posix_spawn: only its channel, its container
// and /dev/null open in the child, signals at their defaults, in a process
// group of its own.
#pragma once

#include <string>
#include <vector>

#include "imaging/codecs/jxr/helper/jxr_helper_child.h"
#include "imaging/com/com.h"

namespace vexmora::jxr {

// What the channel the helper writes its rows into may hold: the most an
// unprivileged process may ask of a pipe by default.
inline constexpr int kJxrChannelBytes = 1 << 20;

// arguments[0] is the program. A served helper's channel is a socket that
// is also its standard input, for the requests to come; any other reads its
// container (inputFd) on descriptor 3. Either writes its rows to standard
// output, which is this side's channel.
HRESULT SpawnJxrHelper(std::vector<std::string> arguments, bool serves, int inputFd, JxrHelperChild* child);

}  // namespace vexmora::jxr
