// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/helper/helper_side.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace vexmora {
namespace {

void SetLimit(int resource, rlim_t value) {
  // Soft and hard limit are set alike, so an unprivileged helper cannot raise its own limit again.
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// GCC announces the sanitizer with a macro, Clang through __has_feature; both are asked at compile
// time.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace

void LimitHelper(uint64_t memoryBytes, uint64_t cpuSeconds, int lastKept) {
  SetLimit(RLIMIT_CORE, 0);
  if (cpuSeconds) SetLimit(RLIMIT_CPU, cpuSeconds);
  if (memoryBytes && !UnderAddressSanitizer()) SetLimit(RLIMIT_AS, memoryBytes);
  // An ignored SIGPIPE is inherited across exec, so the default is put back explicitly.
  signal(SIGPIPE, SIG_DFL);
  close_range(static_cast<unsigned>(lastKept) + 1, ~0u, 0);
}

void AllowCpuForNextFile(uint64_t cpuSeconds, unsigned files) {
  if (!cpuSeconds) return;
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  // RLIMIT_CPU counts from the start of the process, so the time already used is added. After 2.4
  // s user and 0.3 s system time, 10 more seconds give a soft limit of 2 + 0 + 1 + 10 = 13; the 1
  // allows for the dropped fractions. With 5 files the hard limit is 50.
  const rlimit limit{static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + cpuSeconds),
                     static_cast<rlim_t>(cpuSeconds * files)};
  setrlimit(RLIMIT_CPU, &limit);
}

bool WriteToParent(iovec* parts, int count) {
  while (count > 0) {
    const ssize_t put = writev(STDOUT_FILENO, parts, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    auto done = static_cast<size_t>(put);
    // Steps over the parts written in full, then moves into the one cut short. With parts of 8 and
    // 100 bytes and 50 written, 42 remain after the first, so the second resumes at byte 42 with
    // 58 to go. The caller's array is changed on the way.
    for (; count > 0 && done >= parts->iov_len; ++parts, --count) done -= parts->iov_len;
    if (count > 0) {
      parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

bool WriteToParent(const void* data, size_t size) {
  iovec part{const_cast<void*>(data), size};
  return WriteToParent(&part, 1);
}

int ReceiveFromParent(void* request, size_t size, std::span<int> descriptors) {
  std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
  iovec part{request, size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got;
  // MSG_WAITALL is needed because a stream socket may hand over a request in pieces.
  while ((got = recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL)) < 0 && errno == EINTR) {
  }
  // Filled before the first return, so the caller finds -1 in every unused slot, also on failure.
  std::fill(descriptors.begin(), descriptors.end(), -1);
  if (got <= 0) return -1;
  size_t count = 0;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
      header->cmsg_len >= CMSG_LEN(0)) {
    count = std::min((header->cmsg_len - CMSG_LEN(0)) / sizeof(int), descriptors.size());
    std::memcpy(descriptors.data(), CMSG_DATA(header), sizeof(int) * count);
  }
  // MSG_CTRUNC means that more descriptors were sent than the control buffer holds; such a request
  // is refused even when its bytes are complete.
  const bool whole = got == static_cast<ssize_t>(size) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
  if (!whole) {
    // Descriptors already received belong to this process, so they are closed here and their slots
    // set back to -1.
    for (size_t i = 0; i < count; ++i) close(std::exchange(descriptors[i], -1));
    return -1;
  }
  return static_cast<int>(count);
}

}  // namespace vexmora
