// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The helper program's side of its channel (standard output, and for a
// served helper standard input as well, a socket), and the limits it runs in.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexmora {

// No core files; at most cpuSeconds of processor time (0: no limit) and
// memoryBytes of address space (0: no limit; none under AddressSanitizer,
// which reserves terabytes up front); SIGPIPE ends the helper; nothing
// stays open above lastKept.
void LimitHelper(uint64_t memoryBytes, uint64_t cpuSeconds, int lastKept);

// A served helper's next file gets cpuSeconds from now, of a ceiling of
// cpuSeconds times files for the whole helper.
void AllowCpuForNextFile(uint64_t cpuSeconds, unsigned files);

// All of data to the parent; false when it has gone.
bool WriteToParent(const void* data, size_t size);
// All of the parts, in order, with as few calls as the channel takes.
bool WriteToParent(iovec* parts, int count);

// The next request on standard input, with the descriptors passed along
// (close-on-exec; at most descriptors.size(), the rest left -1): how many
// came, or -1 when the parent hung up or sent anything but one whole
// request (then none is kept open).
int ReceiveFromParent(void* request, size_t size, std::span<int> descriptors);

}  // namespace vexmora
