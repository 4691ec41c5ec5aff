// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR) decoding helper, the parent's side: posix_spawn with
// only the container, a pipe and /dev/null open in the child; poll(2) as
// the watchdog; every frame of jxr_decode_protocol.h checked.

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <string>

#include "imaging/codecs/jxr/helper/jxr_decode_protocol.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/pixels/limits.h"

extern char** environ;

namespace vexmora::jxr {
namespace {

namespace protocol = jxr::protocol;

// The pipe the helper writes its rows into: the most an unprivileged
// process may ask for by default.
constexpr int kPipeBytes = 1 << 20;

constexpr uint32_t ERROR_TIMEOUT = 1460;

std::mutex g_settingsMutex;
JxrHelperSettings g_settings;

std::filesystem::path HelperPath(const JxrHelperSettings& settings) {
  if (!settings.program.empty()) return settings.program;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : FindJxrHelper(self.parent_path());
}

HRESULT FromLibError(int32_t code) {
  return code == jxr::kLibOutOfMemory ? E_OUTOFMEMORY : WINCODEC_ERR_BADIMAGE;
}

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
};

}  // namespace

std::filesystem::path FindJxrHelper(const std::filesystem::path& programDir) {
  const std::filesystem::path beside = programDir / protocol::kHelperName;
  if (access(beside.c_str(), X_OK) == 0) return beside;
  return programDir / VEXMORA_HELPER_FROM_BIN / protocol::kHelperName;
}

JxrHelperSettings GetJxrHelperSettings() {
  std::lock_guard lock(g_settingsMutex);
  return g_settings;
}

void SetJxrHelperSettings(const JxrHelperSettings& settings) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = settings;
}

// Rotations and vertical flips hold the whole image in the helper.
HRESULT CheckHelperMemory(uint8_t orientation, UINT rowBytes, UINT height) {
  return jxr::StreamsTopDown(orientation) ? S_OK : CheckImageMemory(rowBytes, height);
}

std::filesystem::path JxrHelperPath() { return HelperPath(GetJxrHelperSettings()); }

JxrDecodeProcess::JxrDecodeProcess(pid_t pid, int fd, const JxrDecodeRequest& request,
                                   const JxrHelperSettings& settings, CoreLease core)
    : pid_(pid),
      fd_(fd),
      request_(request),
      patience_(std::chrono::milliseconds(settings.timeoutMs)),
      core_(core.count() > 0 ? std::move(core) : CoreLease(CoreBudget::Process(), 1)) {
  // However steadily a helper reports progress, a decode ends in time
  // proportional to the image; a piece's helper reads through the rows above it.
  const uint64_t megapixels = (uint64_t{request.width} * (request.top + request.height) + 999999) / 1000000;
  ceiling_ = std::chrono::milliseconds(settings.timeoutMs + megapixels * settings.msPerMegapixel);
  Attend();
}

void JxrDecodeProcess::Attend() {
  finalDeadline_ = Clock::now() + ceiling_;
  Progressed();
}

void JxrDecodeProcess::Progressed() {
  progressDeadline_ = std::min(Clock::now() + patience_, finalDeadline_);
}

JxrDecodeProcess::~JxrDecodeProcess() { Stop(S_OK); }

HRESULT JxrDecodeProcess::Start(const JxrDecodeRequest& request, std::unique_ptr<JxrDecodeProcess>* process,
                                CoreLease core) {
  process->reset();
  const JxrHelperSettings settings = GetJxrHelperSettings();
  const std::string program = HelperPath(settings).string();
  if (program.empty() || access(program.c_str(), X_OK) != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  // The memory budget is also all the helper's limit allows for a whole image.
  if (HRESULT hr = CheckHelperMemory(request.orientation, request.rowBytes, request.height); FAILED(hr))
    return hr;
  const bool whole = !jxr::StreamsTopDown(request.orientation);
  if (request.piece && (whole || request.scale != 1)) return E_INVALIDARG;
  // What a piece's helper holds is within the budget as well.
  if (request.piece) {
    if (HRESULT hr = CheckImageMemory(request.rowBytes, request.height); FAILED(hr)) return hr;
  }

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return HresultFromWin32(ERROR_READ_FAULT);
  // Room for a few bands, so the helper decodes on while this side packs
  // what came (the default 64 KiB holds less than one band of a wide image).
  // Where the system refuses, the default serves, only more slowly.
  fcntl(pipeFds[0], F_SETPIPE_SZ, kPipeBytes);
  // The child's ends sit above 3, so moving them to 1 and 3 cannot collide.
  const int childOut = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
  const int childIn = fcntl(request.inputFd, F_DUPFD_CLOEXEC, 10);
  close(pipeFds[1]);

  const uint64_t held = whole           ? GetImageLimits().maxMemory
                        : request.piece ? uint64_t{request.rowBytes} * request.height
                                        : 0;
  const uint64_t memory = settings.memoryBytes + held;
  std::vector<std::string> arguments{program,
                                     "--orientation",
                                     std::to_string(request.orientation),
                                     "--memory",
                                     std::to_string(memory),
                                     "--cpu",
                                     std::to_string(settings.cpuSeconds),
                                     "--scale",
                                     std::to_string(request.scale)};
  if (request.piece) {
    for (const std::string& argument : {std::string("--top"), std::to_string(request.top),
                                        std::string("--rows"), std::to_string(request.height)})
      arguments.push_back(argument);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnArguments spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, childIn, protocol::kInputDescriptor);
  posix_spawn_file_actions_adddup2(&spawn.actions, childOut, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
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
  const int spawned = (childIn < 0 || childOut < 0) ? EBADF
                                                    : posix_spawn(&pid, program.c_str(), &spawn.actions,
                                                                  &spawn.attributes, argv.data(), environ);
  if (childIn >= 0) close(childIn);
  if (childOut >= 0) close(childOut);
  if (spawned != 0) {
    close(pipeFds[0]);
    return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  }
  std::unique_ptr<JxrDecodeProcess> started(
      new JxrDecodeProcess(pid, pipeFds[0], request, settings, std::move(core)));

  uint32_t first = 0;
  if (HRESULT hr = started->ReadExact(&first, sizeof(first)); FAILED(hr)) return hr;
  if (first == protocol::kFailed) {
    protocol::Frame frame;
    if (HRESULT hr = started->ReadExact(reinterpret_cast<uint8_t*>(&frame) + 4, sizeof(frame) - 4);
        FAILED(hr))
      return hr;
    return started->Stop(FromLibError(frame.code));
  }
  protocol::Header header;
  header.magic = first;
  if (HRESULT hr = started->ReadExact(reinterpret_cast<uint8_t*>(&header) + 4, sizeof(header) - 4);
      FAILED(hr))
    return hr;
  if (header.magic != protocol::kMagic || header.version != protocol::kVersion ||
      header.width != request.width || header.height != request.height || header.rowBytes != request.rowBytes)
    return started->Stop(WINCODEC_ERR_BADSTREAMDATA);
  started->Progressed();
  *process = std::move(started);
  return S_OK;
}

HRESULT JxrDecodeProcess::NextBand(std::vector<uint8_t>* rows, UINT* firstRow, UINT* rowCount) {
  if (finished_) return S_FALSE;
  if (fd_ < 0) return E_UNEXPECTED;
  protocol::Frame frame;
  for (;;) {
    if (HRESULT hr = ReadExact(&frame, sizeof(frame)); FAILED(hr)) return hr;
    if (frame.tag != protocol::kWorking) break;
    // Only rows decoded count as work; saying so again does not.
    if (frame.firstRow > std::max(request_.width, request_.height)) return Stop(WINCODEC_ERR_BADSTREAMDATA);
    if (frame.firstRow > decodedRows_) {
      decodedRows_ = frame.firstRow;
      Progressed();
    }
  }
  switch (frame.tag) {
    case protocol::kBand: {
      if (frame.firstRow != nextRow_ || frame.rowCount == 0 || frame.rowCount > protocol::kBandRows ||
          frame.rowCount > request_.height - nextRow_)
        return Stop(WINCODEC_ERR_BADSTREAMDATA);
      rows->resize(size_t{frame.rowCount} * request_.rowBytes);
      if (HRESULT hr = ReadExact(rows->data(), rows->size()); FAILED(hr)) return hr;
      *firstRow = frame.firstRow;
      *rowCount = frame.rowCount;
      nextRow_ += frame.rowCount;
      Progressed();
      return S_OK;
    }
    case protocol::kDone:
      if (nextRow_ != request_.height) return Stop(WINCODEC_ERR_BADSTREAMDATA);
      finished_ = true;
      Stop(S_OK);
      return S_FALSE;
    case protocol::kFailed:
      return Stop(FromLibError(frame.code));
    default:
      return Stop(WINCODEC_ERR_BADSTREAMDATA);
  }
}

HRESULT JxrDecodeProcess::ReadExact(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(progressDeadline_ - Clock::now());
    if (left.count() <= 0) return Stop(HresultFromWin32(ERROR_TIMEOUT));
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Stop(HresultFromWin32(ERROR_TIMEOUT));
    if (ready < 0) return Stop(HresultFromWin32(ERROR_READ_FAULT));
    const ssize_t got = read(fd_, out, size);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The helper ended before it said it was done: it crashed or was killed.
    if (got <= 0) return Stop(WINCODEC_ERR_BADIMAGE);
    out += got;
    size -= static_cast<size_t>(got);
  }
  return S_OK;
}

HRESULT JxrDecodeProcess::Stop(HRESULT result) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (pid_ > 0) {
    // The whole group, even after a good end: nothing the helper started outlives it.
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  core_.Reset();
  return result;
}

}  // namespace vexmora::jxr

namespace vexmora {

std::string JxrDecodeHelperPath() { return jxr::JxrHelperPath().string(); }

}  // namespace vexmora
