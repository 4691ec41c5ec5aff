// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-convert started with standard input, output and error closed: the
// files it opens must not take their place, or its messages land in them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Exit status of the converter run in folder with descriptors 0, 1 and 2 closed.
int RunWithoutStandardDescriptors(const std::vector<std::string>& arguments, const fs::path& folder) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    std::string program = VEXMORA_CONVERT_PATH;
    argv.push_back(program.data());
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) != 0) _exit(127);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void PlaceInputs(const fs::path& folder) {
  for (const char* name : {"a.tif", "c.tif", "e.tif"})
    fs::copy_file(CorpusDir() / "tiff/rgb-3c-8b.tiff", folder / name);
  for (const char* name : {"b.tif", "d.tif"}) WriteFileBytes(folder / name, {'n', 'o', 'p', 'e'});
}

// Its size and a hash of its bytes: enough to tell, short to print.
std::string Digest(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end())));
}

std::vector<std::string> SortedLines(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  std::vector<std::string> lines;
  std::string line;
  for (const uint8_t byte : bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct ClosedCase {
  const char* jobs;
  std::vector<std::string> format;  // empty: the dialog's rule
};

// Failures between the outputs, each told while an output is still open.
TEST(ClosedDescriptors, LeaveTheOutputsAndTheListAsAnOpenRunWritesThem) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const ClosedCase cases[] = {{"1", {"--to", "png"}}, {"3", {}}, {"1", {"--to", "bmp"}}};
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(std::string("-j ") + c.jobs + (c.format.empty() ? "" : " --to " + c.format[1]));
    std::vector<std::string> arguments = {"-j", c.jobs, "--list-failed", "failed.txt"};
    arguments.insert(arguments.end(), c.format.begin(), c.format.end());
    for (const char* input : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"}) arguments.push_back(input);
    const TempDir open;
    const TempDir closed;
    PlaceInputs(open.path());
    PlaceInputs(closed.path());
    ASSERT_EQ(RunConverter(arguments, open.path()).exitCode, 1);
    EXPECT_EQ(RunWithoutStandardDescriptors(arguments, closed.path()), 1);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(open.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "failed.txt") {
        EXPECT_EQ(SortedLines(closed / name), SortedLines(entry.path())) << "workers fail in any order";
      } else {
        EXPECT_EQ(Digest(closed / name), Digest(entry.path())) << name;
      }
      ++files;
    }
    EXPECT_EQ(files, 9u) << "five inputs, three outputs and the list";
    EXPECT_EQ(
        static_cast<size_t>(std::distance(fs::directory_iterator(closed.path()), fs::directory_iterator())),
        files);
  }
}

}  // namespace
}  // namespace vexmora::test
