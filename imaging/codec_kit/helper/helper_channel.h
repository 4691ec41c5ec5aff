// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The parent's side of a decode helper's channel: what it reads is waited
// for no longer than a deadline (the watchdog), and a served helper's
// requests carry the descriptors it works on.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "imaging/com/com.h"

namespace vexmora {

// Exactly size bytes from channel before deadline: S_OK; ERROR_TIMEOUT when
// it passes first; WINCODEC_ERR_BADIMAGE when the helper ended before it
// wrote them (it crashed or was killed). *answered is set once anything came.
HRESULT ReadFromHelper(int channel, void* buffer, size_t size, std::chrono::steady_clock::time_point deadline,
                       bool* answered);

// A request to a served helper (a socket), with descriptors passed along
// (SCM_RIGHTS). One that cannot take it has ended: what it wrote before is
// still there to read, and then the end.
void SendToHelper(int channel, const void* request, size_t size, std::span<const int> descriptors);

}  // namespace vexmora
