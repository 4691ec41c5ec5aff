// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexmora::test {
namespace {

// What the child answers with.
enum : int { kOpen = 0, kRefused = 1, kStillClosed = 2, kNotEmpty = 3, kNoSink = 4, kMoved = 5 };

// In a child: closes the descriptors in mask (bit n for descriptor n),
// opens the standard ones, and judges what they are.
int CloseAndOpen(unsigned mask, int kept) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (mask & (1u << fd)) close(fd);
  }
  struct stat before {};
  fstat(kept, &before);
  if (!OpenStandardDescriptors()) return kRefused;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return kStillClosed;
    if (!(mask & (1u << fd))) continue;
    // /dev/null: a character device that reads as empty and takes any write.
    char byte;
    if (!S_ISCHR(st.st_mode)) return kNoSink;
    if (fd == 0 && read(fd, &byte, 1) != 0) return kNotEmpty;
    if (fd != 0 && write(fd, "x", 1) != 1) return kNoSink;
  }
  struct stat after {};
  if (fstat(kept, &after) != 0 || after.st_ino != before.st_ino) return kMoved;
  return kOpen;
}

TEST(StandardDescriptors, EveryClosedOneIsOpenedOnANullDevice) {
  for (unsigned mask = 0; mask < 8; ++mask) {
    SCOPED_TRACE("closed mask " + std::to_string(mask));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The pipe stands for a file the program opened before: it stays where it is.
      const int kept = fcntl(ends[0], F_DUPFD, 10);
      _exit(CloseAndOpen(mask, kept));
    }
    close(ends[0]);
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kOpen) << "1: refused; 2: one stayed closed; 3: input not empty; "
                                             "4: not a sink; 5: another descriptor moved";
  }
}

}  // namespace
}  // namespace vexmora::test
