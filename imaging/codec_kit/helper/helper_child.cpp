// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/helper/helper_child.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace vexmora {

HelperChild& HelperChild::operator=(HelperChild&& other) noexcept {
  if (this != &other) {
    // The helper held so far must be ended before its pid is overwritten, or nothing could reap
    // it.
    End();
    pid_ = std::exchange(other.pid_, -1);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void HelperChild::End() {
  channel_.Reset();
  // Without this, the -1 of an empty object would become kill(1, SIGKILL).
  if (pid_ <= 0) return;
  // Comes before waitpid: until it is reaped, the helper's pid cannot be reused.
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace vexmora
