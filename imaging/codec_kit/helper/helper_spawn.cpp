// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/helper/helper_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace vexmora {
namespace {

// posix_spawn's two argument objects, destroyed on every path.
struct SpawnArguments {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnArguments() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnArguments() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnArguments(const SpawnArguments&) = delete;
  SpawnArguments& operator=(const SpawnArguments&) = delete;
};

}  // namespace

HRESULT SpawnHelper(std::vector<std::string> arguments, bool serves, int inputFd, HelperChild* child) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int ends[2];
  if ((serves ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC)) != 0)
    return HresultFromWin32(ERROR_READ_FAULT);
  UniqueFd parentEnd(ends[0]);
  UniqueFd helperEnd(ends[1]);
  // This side reads whatever has come and waits with poll (the watchdog);
  // the helper's end blocks as a plain standard output does.
  if (fcntl(parentEnd.get(), F_SETFL, O_NONBLOCK) != 0) return HresultFromWin32(ERROR_READ_FAULT);
  // Room for a few bands, so the helper decodes on while this side packs
  // what came (the default holds less than one band of a wide image).
  // Where the system refuses, the default serves, only more slowly.
  if (serves) {
    setsockopt(helperEnd.get(), SOL_SOCKET, SO_SNDBUF, &kHelperChannelBytes, sizeof(kHelperChannelBytes));
  } else {
    fcntl(parentEnd.get(), F_SETPIPE_SZ, kHelperChannelBytes);
  }
  // The child's ends sit above 3, so moving them to 0, 1 and 3 cannot collide.
  const UniqueFd childOut(fcntl(helperEnd.get(), F_DUPFD_CLOEXEC, 10));
  const UniqueFd childIn(serves ? -1 : fcntl(inputFd, F_DUPFD_CLOEXEC, 10));
  helperEnd.Reset();
  if (!childOut || (!serves && !childIn)) return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;

  SpawnArguments spawn;
  if (serves) {
    posix_spawn_file_actions_adddup2(&spawn.actions, childOut.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&spawn.actions, childIn.get(), kHelperInputDescriptor);
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&spawn.actions, childOut.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  // A group of its own, so that whatever the helper starts is killed with it.
  posix_spawnattr_setpgroup(&spawn.attributes, 0);
  posix_spawnattr_setflags(&spawn.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ) != 0)
    return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  *child = HelperChild(pid, std::move(parentEnd));
  return S_OK;
}

std::filesystem::path FindHelperProgram(const std::filesystem::path& programDir, const char* name) {
  const std::filesystem::path beside = programDir / name;
  if (access(beside.c_str(), X_OK) == 0) return beside;
  return programDir / VEXMORA_HELPER_FROM_BIN / name;
}

std::filesystem::path FindHelperProgram(const char* name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : FindHelperProgram(self.parent_path(), name);
}

}  // namespace vexmora
