// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Runs the converter as a child process, with its standard streams on files or on a
// pseudo-terminal, and returns its exit code and output. RunConverter forks, Exec turns the child
// into the converter, Wait collects it and Slurp reads the files back. The scratch folder is named
// after this process's id and removed at the end, so two calls in one process must not overlap.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

[[noreturn]] void Exec(const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<char*> argv;
  static std::string program = VEXMORA_CONVERT_PATH;
  argv.push_back(program.data());
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (chdir(folder.c_str()) == 0) execv(program.c_str(), argv.data());
  // Reached only when chdir or execv failed. _exit skips the test program's exit handlers and
  // leaves its copied buffers unflushed.
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult RunConverter(const std::vector<std::string>& arguments, const fs::path& folder, bool onTerminal,
                           const std::string& standardInput) {
  ProcessResult result;
  const fs::path capture = fs::temp_directory_path() / ("vexmora-cli-" + std::to_string(getpid()));
  fs::create_directories(capture);
  const fs::path outFile = capture / "out";
  const fs::path errFile = capture / "err";
  const fs::path inFile = capture / "in";
  // The temporary stream closes with this statement, so the input is written before the child
  // opens it.
  std::ofstream(inFile, std::ios::binary) << standardInput;
  if (onTerminal) {
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) Exec(arguments, folder);
    char buffer[4096];
    // Read before waiting, because a child facing a full terminal buffer would block and never
    // exit. On Linux the read fails once the child's side is closed, which ends the loop.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
    close(terminal);
    result.exitCode = Wait(pid);
  } else {
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open(inFile.c_str(), O_RDONLY);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      Exec(arguments, folder);
    }
    result.exitCode = Wait(pid);
    result.out = Slurp(outFile);
    result.err = Slurp(errFile);
  }
  fs::remove_all(capture);
  return result;
}

}  // namespace vexmora::test
