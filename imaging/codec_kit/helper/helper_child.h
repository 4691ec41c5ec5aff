// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A running decode helper, owned: its process (the leader of a group of its
// own) and this side's end of its channel. Letting it go closes the channel,
// kills the whole group and reaps the helper, on every path.
#pragma once

#include <sys/types.h>

#include <utility>

#include "imaging/io/unique_fd.h"

namespace vexmora {

class HelperChild {
 public:
  HelperChild() = default;
  HelperChild(pid_t pid, UniqueFd channel) : pid_(pid), channel_(std::move(channel)) {}
  ~HelperChild() { End(); }
  HelperChild(HelperChild&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), channel_(std::move(other.channel_)) {}
  HelperChild& operator=(HelperChild&& other) noexcept;
  HelperChild(const HelperChild&) = delete;
  HelperChild& operator=(const HelperChild&) = delete;

  pid_t pid() const { return pid_; }
  int channel() const { return channel_.get(); }
  bool running() const { return pid_ > 0; }
  // Kills the group even after a good end: nothing the helper started outlives it.
  void End();

 private:
  pid_t pid_ = -1;  // also its process group's id
  UniqueFd channel_;
};

}  // namespace vexmora
