// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A spawned helper's process and channel are released however its owner
// lets it go: ended, replaced, moved from, destroyed.
#include "imaging/codec_kit/helper/helper_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>

#include "imaging/codec_kit/helper/helper_spawn.h"

namespace vexmora {
namespace {

// A child that would outlive the test by far, reading its "container" from
// a pipe nobody writes.
HelperChild SpawnSleeper() {
  int input[2];
  EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
  const UniqueFd reading(input[0]), writing(input[1]);
  HelperChild child;
  EXPECT_EQ(SpawnHelper({"/bin/sleep", "600"}, false, reading.get(), &child), S_OK);
  return child;
}

bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }
bool Closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

TEST(HelperChild, EveryWayOfLettingGoEndsReapsAndCloses) {
  const struct {
    const char* way;
    std::function<void(HelperChild&)> letGo;
  } ways[] = {
      {"End", [](HelperChild& child) { child.End(); }},
      {"replaced", [](HelperChild& child) { child = HelperChild(); }},
      {"moved into one that is destroyed", [](HelperChild& child) { HelperChild taken(std::move(child)); }},
  };
  for (const auto& way : ways) {
    HelperChild child = SpawnSleeper();
    ASSERT_TRUE(child.running()) << way.way;
    const pid_t pid = child.pid();
    const int channel = child.channel();
    way.letGo(child);
    EXPECT_FALSE(child.running()) << way.way;
    EXPECT_TRUE(Reaped(pid)) << way.way;
    EXPECT_TRUE(Closed(channel)) << way.way;
  }
  pid_t pid = -1;
  {
    HelperChild child = SpawnSleeper();
    pid = child.pid();
  }
  EXPECT_TRUE(Reaped(pid)) << "destroyed";
}

TEST(HelperChild, AProgramThatCannotStartIsACodeAndLeavesNothingOpen) {
  const int probe = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  close(probe);
  HelperChild child;
  EXPECT_EQ(SpawnHelper({"/nonexistent/helper"}, true, -1, &child), WINCODEC_ERR_COMPONENTINITIALIZEFAILURE);
  EXPECT_FALSE(child.running());
  // The lowest free descriptor is where it was: the spawn's ends were closed.
  const int after = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(after, probe);
  close(after);
}

}  // namespace
}  // namespace vexmora
