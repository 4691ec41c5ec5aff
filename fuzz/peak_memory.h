// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The most bytes held at once since Start, as AddressSanitizer's allocator
// counts every allocation, the libraries' own included. Without the
// sanitizer (the replay programs under g++) nothing is counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXMORA_FUZZ_COUNTS_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXMORA_FUZZ_COUNTS_MEMORY 1
#endif

#ifdef VEXMORA_FUZZ_COUNTS_MEMORY
#include <sanitizer/allocator_interface.h>
#endif

namespace vexmora::fuzz {

class PeakMemory {
 public:
  static constexpr bool kCounted =
#ifdef VEXMORA_FUZZ_COUNTS_MEMORY
      true;
#else
      false;
#endif

  // From now on, bytes held beyond what is held now.
  static void Start() {
    Install();
    base_ = held_.load();
    peak_ = base_;
  }
  static uint64_t Peak() { return peak_.load() - base_; }

 private:
#ifdef VEXMORA_FUZZ_COUNTS_MEMORY
  static void Allocated(const volatile void*, size_t size) {
    const int64_t now = held_.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  static void Freed(const volatile void* pointer) {
    held_.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))));
  }
  static void Install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(Allocated, Freed) != 0;
    (void)installed;
  }
#else
  static void Install() {}
#endif

  static inline std::atomic<int64_t> held_{0};
  static inline std::atomic<int64_t> peak_{0};
  static inline int64_t base_ = 0;
};

}  // namespace vexmora::fuzz
