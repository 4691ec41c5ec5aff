// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The list of --list-failed as an output of the run: it replaces nothing the
// run reads or writes, and holds each name as soon as its failure is told.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reinterprets the bytes as they are, with no newline or encoding change, so comparisons against
// it are exact.
std::string Text(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// Every regular file below folder with its size and a hash of its bytes.
std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so a link to a file would pass it; the second test leaves
    // links out, and only the file itself is counted.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string bytes = Text(entry.path());
    files.emplace_back(
        fs::relative(entry.path(), folder).string(),
        std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)));
  }
  // Directory iteration has no set order, so two snapshots compare equal only once sorted by path.
  std::sort(files.begin(), files.end());
  return files;
}

// Gives each test a fresh folder holding one convertible image, a.tif. A skip in SetUp also keeps
// the test body from running, so no test has to check for the corpus itself.
class FailureList : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
    fs::copy_file(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / "a.tif");
  }
  TempDir dir;
};

// One run of the converter. setUp is called in a new folder that already holds a.tif, and the
// names in arguments are relative to that folder.
struct ListCase {
  const char* what;
  std::function<void(const fs::path&)> setUp;
  std::vector<std::string> arguments;
  int exitCode;
  const char* said;  // part of standard error
};

// Each run must leave every file as it was, the list's included.
TEST_F(FailureList, NeverReplacesAFileOfTheRunNorWritesOnADryRun) {
  const auto none = [](const fs::path&) {};
  const ListCase cases[] = {
      {"an input", none, {"--list-failed", "a.tif", "a.tif"}, 2, "--list-failed a.tif: is one of the files"},
      {"an input spelled otherwise",
       [](const fs::path& d) { fs::create_directory(d / "sub"); },
       {"--list-failed", "./sub/../a.tif", "a.tif"},
       2,
       "is one of the files this run reads or writes"},
      {"a hard link to an input",
       [](const fs::path& d) { fs::create_hard_link(d / "a.tif", d / "hard.tif"); },
       {"--list-failed", "hard.tif", "a.tif"},
       2,
       "is one of the files this run reads or writes"},
      {"the file an input's link reads",
       [](const fs::path& d) { fs::create_symlink("a.tif", d / "link.tif"); },
       {"--list-failed", "a.tif", "link.tif"},
       2,
       "is one of the files this run reads or writes"},
      {"an input found in a folder",
       [](const fs::path& d) {
         // The command line names only the folder in, so the clash with in/b.tif can show only
         // once the folder has been searched.
         fs::create_directory(d / "in");
         fs::copy_file(d / "a.tif", d / "in/b.tif");
       },
       {"--list-failed", "in/b.tif", "-r", "in"},
       2,
       "is one of the files this run reads or writes"},
      {"an input that is not an image",
       [](const fs::path& d) {
         WriteFileBytes(d / "notes.txt", {'h', 'i'});
       },
       {"--list-failed", "notes.txt", "a.tif", "notes.txt"},
       2,
       "is one of the files this run reads or writes"},
      {"an output",
       none,
       {"--list-failed", "a-40.hdp", "a.tif"},
       2,
       "is one of the files this run reads or writes"},
      {"a dry run",
       [](const fs::path& d) {
         // The old content must survive although missing.tif fails and would otherwise be listed.
         WriteFileBytes(d / "list.txt", {'o', 'l', 'd', '\n'});
       },
       {"--dry-run", "--list-failed", "list.txt", "a.tif", "missing.tif"},
       1,
       "missing.tif: no such file"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that links and files one setUp makes cannot turn up in the next
    // case's snapshot.
    const TempDir run;
    fs::copy_file(dir / "a.tif", run / "a.tif");
    c.setUp(run.path());
    // Taken after setUp, so that only what the converter does can make a difference. A new file
    // shows up as well as a changed or a missing one.
    const auto before = Snapshot(run.path());
    const ProcessResult result = RunConverter(c.arguments, run.path());
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.said));
    EXPECT_EQ(Snapshot(run.path()), before);
  }
}

TEST_F(FailureList, ReplacesALinkAtItsNameAndRefusesAFifo) {
  WriteFileBytes(dir / "kept.txt", {'k', 'e', 'p', 't'});
  fs::create_symlink("kept.txt", dir / "list.txt");
  ProcessResult result = RunConverter({"--list-failed", "list.txt", "missing.tif"}, dir.path());
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(Text(dir / "kept.txt"), "kept") << "what the link pointed at is left alone";
  EXPECT_FALSE(fs::is_symlink(dir / "list.txt"));
  EXPECT_EQ(Text(dir / "list.txt"), "missing.tif\n");

  // A reader holds the FIFO open, so a write to it would not even wait.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer, and none has come yet.
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  result = RunConverter({"--list-failed", "fifo", "missing.tif"}, dir.path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("vexmora-convert: --list-failed fifo: is a FIFO, not a file"));
  char byte;
  // With the FIFO empty, read gives 0 when no writer has it open and -1 when one does; only a byte
  // that was written gives 1.
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  // Nor through a link, which stays, as /dev/stdout must.
  fs::create_symlink("fifo", dir / "to-fifo");
  result = RunConverter({"--list-failed", "to-fifo", "missing.tif"}, dir.path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err,
              HasSubstr("vexmora-convert: --list-failed to-fifo: is a link to a FIFO, not to a file"));
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  EXPECT_TRUE(fs::is_symlink(dir / "to-fifo"));
  close(reader);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

// Whether the process is blocked in a write to its standard error.
bool WritingStandardError(pid_t pid) {
  // For a blocked process the line holds the number of the system call, then its arguments in
  // hexadecimal. The space after 0x2 keeps descriptors such as 0x20 from matching. A file that
  // cannot be read leaves the line empty, which counts as not blocked.
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  std::getline(in, line);
  return line.starts_with(std::to_string(SYS_write) + " 0x2 ");
}

bool CanSeeSystemCalls() {
  std::ifstream in("/proc/self/syscall");
  std::string line;
  return static_cast<bool>(std::getline(in, line));
}

// Standard error is a pipe with room for three failure lines only: the run
// blocks telling the fourth, and is killed there.
TEST_F(FailureList, HoldsTheNamesToldBeforeAKill) {
  if (!CanSeeSystemCalls()) GTEST_SKIP() << "this system does not show a process's system call";
  std::vector<std::string> arguments = {"-j", "1", "--list-failed", "failed.txt"};
  // The names start at index 4, after the four option words; the sum of the message lengths below
  // relies on that.
  for (int i = 0; i < 10; ++i) arguments.push_back("missing-" + std::to_string(i) + ".tif");
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // The kernel may round the size up, so the real capacity is read back and the filler is measured
  // against it.
  const int room = fcntl(ends[1], F_SETPIPE_SZ, 4096) >= 0 ? fcntl(ends[1], F_GETPIPE_SZ) : -1;
  ASSERT_GT(room, 0);
  size_t told = 0;
  // Each line is 17 + 13 + 15 = 45 bytes, so three take 135. In a pipe of 4096 the filler is then
  // 3961 bytes, and the fourth line finds no room. A change to the converter's wording must be
  // made here too.
  for (int i = 0; i < 3; ++i) told += ("vexmora-convert: " + arguments[4 + i] + ": no such file\n").size();
  const std::string filler(static_cast<size_t>(room) - told, 'f');
  ASSERT_EQ(write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The copy made by dup2 does not carry O_CLOEXEC, so it survives execv while both original
    // ends are closed there.
    dup2(ends[1], STDERR_FILENO);
    std::vector<char*> argv;
    std::string program = VEXMORA_CONVERT_PATH;
    argv.push_back(program.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (chdir(dir.path().c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The read end stays open and is never read from: room must not come free, and a pipe without a
  // reader would make the write fail instead of block.
  close(ends[1]);
  bool blocked = false;
  // Polls about every millisecond, for at least a minute, before giving up.
  for (int tries = 0; tries < 60000 && !blocked; ++tries) {
    blocked = WritingStandardError(pid);
    if (!blocked) usleep(1000);
  }
  // SIGKILL cannot be caught, so the run gets no chance to flush or finish the list; what is in
  // the file was written before. The process is killed and reaped ahead of the assertion, so a
  // failure leaves no child behind.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(ends[0]);
  ASSERT_TRUE(blocked) << "the run never waited on its standard error";
  // The fourth name is absent because its message was still waiting to be written: a name joins
  // the list only after its failure is told.
  EXPECT_EQ(Text(dir / "failed.txt"), "missing-0.tif\nmissing-1.tif\nmissing-2.tif\n");
}

}  // namespace
}  // namespace vexmora::test
