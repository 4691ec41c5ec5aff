// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// malloc, calloc and realloc of this program are glibc's own, watched: the
// program's libraries (libjxl, and libstdc++'s operator new) reach them
// through the dynamic linker. Under AddressSanitizer, whose allocator takes
// their place, nothing is watched (nor is the address space limited).

#include "imaging/codecs/jxl/helper/allocation_watch.h"

#include <atomic>
#include <cstddef>

namespace vexmora::jxl {
namespace {

std::atomic<bool> g_refused{false};

}  // namespace

bool AllocationRefused() { return g_refused.exchange(false); }

}  // namespace vexmora::jxl

#define VEXMORA_WATCH_ALLOCATIONS 1
#if defined(__SANITIZE_ADDRESS__)
#undef VEXMORA_WATCH_ALLOCATIONS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef VEXMORA_WATCH_ALLOCATIONS
#endif
#endif

#ifdef VEXMORA_WATCH_ALLOCATIONS

extern "C" {
// glibc's own allocators, which the watch wraps: the names are glibc's.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* address, size_t size);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

static void* Watched(void* address, bool asked) {
  if (!address && asked) vexmora::jxl::g_refused.store(true);
  return address;
}

void* malloc(size_t size) { return Watched(__libc_malloc(size), size != 0); }
void* calloc(size_t count, size_t size) {
  return Watched(__libc_calloc(count, size), count != 0 && size != 0);
}
void* realloc(void* address, size_t size) { return Watched(__libc_realloc(address, size), size != 0); }
}

#endif
