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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

// What the channel the helper writes its rows into may hold: the most an
// unprivileged process may ask of a pipe by default.
constexpr int kChannelBytes = 1 << 20;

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

struct IdleHelper {
  pid_t pid = -1;
  int fd = -1;
  std::string kind;  // program and limits
  unsigned filesServed = 0;
};

void EndHelper(pid_t pid, int fd) {
  close(fd);
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Served helpers waiting for their next file, of every kind (program and
// limits) the process has started; at most one a core.
class IdleHelperPool {
 public:
  ~IdleHelperPool() { Clear(); }
  bool Take(const std::string& kind, IdleHelper* helper) {
    std::lock_guard lock(lock_);
    const auto found =
        std::find_if(idle_.begin(), idle_.end(), [&](const IdleHelper& h) { return h.kind == kind; });
    if (found == idle_.end()) return false;
    *helper = std::move(*found);
    idle_.erase(found);
    return true;
  }
  bool Put(IdleHelper helper) {
    std::lock_guard lock(lock_);
    if (idle_.size() >= CoreBudget::Process().Cores()) return false;
    idle_.push_back(std::move(helper));
    return true;
  }
  void Clear() {
    std::vector<IdleHelper> idle;
    {
      std::lock_guard lock(lock_);
      idle.swap(idle_);
    }
    for (const IdleHelper& helper : idle) EndHelper(helper.pid, helper.fd);
  }

 private:
  std::mutex lock_;
  std::vector<IdleHelper> idle_;
};

IdleHelperPool& IdleHelpers() {
  static IdleHelperPool pool;
  return pool;
}

}  // namespace

void EndIdleJxrHelpers() { IdleHelpers().Clear(); }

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
  if (!jxr::IsDecodeScale(request.scale) || (request.piece && (whole || request.scale != 1)))
    return E_INVALIDARG;
  // What a piece's helper holds is within the budget as well.
  if (request.piece && request.hold) {
    if (HRESULT hr = CheckImageMemory(request.rowBytes, request.height); FAILED(hr)) return hr;
  }
  const uint64_t held = whole          ? GetImageLimits().maxMemory
                        : request.hold ? uint64_t{request.rowBytes} * request.height
                                       : 0;
  const uint64_t memory = settings.memoryBytes + held;
  // A helper of a whole image that holds nothing beyond its own limit serves
  // file after file.
  const bool serves = held == 0 && !request.piece;
  const std::string kind =
      program + '\n' + std::to_string(memory) + '\n' + std::to_string(settings.cpuSeconds);

  for (IdleHelper idle; serves && IdleHelpers().Take(kind, &idle);) {
    std::unique_ptr<JxrDecodeProcess> started(
        new JxrDecodeProcess(idle.pid, idle.fd, request, settings, std::move(core)));
    started->kind_ = kind;
    started->filesServed_ = idle.filesServed;
    const HRESULT hr = started->Begin();
    if (SUCCEEDED(hr)) {
      *process = std::move(started);
      return S_OK;
    }
    // One that ended while it waited is replaced; one that answered wrong
    // fails the file.
    if (started->answered_) return hr;
    core = std::move(started->core_);
  }

  std::vector<std::string> arguments{program, "--memory", std::to_string(memory), "--cpu",
                                     std::to_string(settings.cpuSeconds)};
  if (serves) {
    arguments.push_back("--serve");
  } else {
    for (const std::string& argument : {std::string("--orientation"), std::to_string(request.orientation),
                                        std::string("--scale"), std::to_string(request.scale)})
      arguments.push_back(argument);
  }
  if (request.piece) {
    for (const std::string& argument : {std::string("--top"), std::to_string(request.top),
                                        std::string("--rows"), std::to_string(request.height)})
      arguments.push_back(argument);
    if (request.hold) arguments.push_back("--hold");
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // A served helper reads its requests from a socket that is also its
  // standard output; another reads its container on descriptor 3.
  int ends[2];
  if ((serves ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC)) != 0)
    return HresultFromWin32(ERROR_READ_FAULT);
  // Room for a few bands, so the helper decodes on while this side packs
  // what came (the default holds less than one band of a wide image).
  // Where the system refuses, the default serves, only more slowly.
  if (serves) {
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kChannelBytes, sizeof(kChannelBytes));
  } else {
    fcntl(ends[0], F_SETPIPE_SZ, kChannelBytes);
  }
  const int parentEnd = ends[0];
  // The child's ends sit above 3, so moving them to 0, 1 and 3 cannot collide.
  const int childOut = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  const int childIn = serves ? -1 : fcntl(request.inputFd, F_DUPFD_CLOEXEC, 10);
  close(ends[1]);

  SpawnArguments spawn;
  if (serves) {
    posix_spawn_file_actions_adddup2(&spawn.actions, childOut, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&spawn.actions, childIn, protocol::kInputDescriptor);
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&spawn.actions, childOut, STDOUT_FILENO);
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
  const int spawned =
      (childOut < 0 || (!serves && childIn < 0))
          ? EBADF
          : posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
  if (childIn >= 0) close(childIn);
  if (childOut >= 0) close(childOut);
  if (spawned != 0) {
    close(parentEnd);
    return WINCODEC_ERR_COMPONENTINITIALIZEFAILURE;
  }
  std::unique_ptr<JxrDecodeProcess> started(
      new JxrDecodeProcess(pid, parentEnd, request, settings, std::move(core)));
  if (serves) started->kind_ = kind;
  if (HRESULT hr = started->Begin(); FAILED(hr)) return hr;
  *process = std::move(started);
  return S_OK;
}

HRESULT JxrDecodeProcess::Begin() {
  if (!kind_.empty()) {
    // The request, and the container's descriptor with it.
    protocol::Request message;
    message.orientation = request_.orientation;
    message.scale = request_.scale;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{&message, sizeof(message)};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &request_.inputFd, sizeof(int));
    // A helper that cannot take it has ended; what it said before counts.
    while (sendmsg(fd_, &header, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
  uint32_t first = 0;
  if (HRESULT hr = ReadExact(&first, sizeof(first)); FAILED(hr)) return hr;
  if (first == protocol::kFailed) {
    protocol::Frame frame;
    if (HRESULT hr = ReadExact(reinterpret_cast<uint8_t*>(&frame) + 4, sizeof(frame) - 4); FAILED(hr))
      return hr;
    return Stop(FromLibError(frame.code));
  }
  protocol::Header header;
  header.magic = first;
  if (HRESULT hr = ReadExact(reinterpret_cast<uint8_t*>(&header) + 4, sizeof(header) - 4); FAILED(hr))
    return hr;
  if (header.magic != protocol::kMagic || header.version != protocol::kVersion ||
      header.width != request_.width || header.height != request_.height ||
      header.rowBytes != request_.rowBytes)
    return Stop(WINCODEC_ERR_BADSTREAMDATA);
  Progressed();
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
      // The end comes straight after the last band: taken now, a served
      // helper can go to the next file while these rows are used.
      if (nextRow_ == request_.height) {
        if (HRESULT hr = ReadExact(&frame, sizeof(frame)); FAILED(hr)) return hr;
        if (frame.tag != protocol::kDone)
          return Stop(frame.tag == protocol::kFailed ? FromLibError(frame.code) : WINCODEC_ERR_BADSTREAMDATA);
        finished_ = true;
        Finish();
      }
      return S_OK;
    }
    case protocol::kDone:
      if (nextRow_ != request_.height) return Stop(WINCODEC_ERR_BADSTREAMDATA);
      finished_ = true;
      Finish();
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
    answered_ = true;
    out += got;
    size -= static_cast<size_t>(got);
  }
  return S_OK;
}

// A served helper that said it was done, and said nothing more, waits for
// the next file; any other is ended.
void JxrDecodeProcess::Finish() {
  pollfd more{fd_, POLLIN, 0};
  if (kind_.empty() || filesServed_ + 1 >= protocol::kFilesServed || poll(&more, 1, 0) != 0 ||
      !IdleHelpers().Put({pid_, fd_, kind_, filesServed_ + 1})) {
    Stop(S_OK);
    return;
  }
  pid_ = -1;
  fd_ = -1;
  core_.Reset();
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

std::string JxrMissingHelper() {
  const std::string helper = JxrDecodeHelperPath();
  if (!helper.empty() && access(helper.c_str(), X_OK) == 0) return {};
  return "the HD Photo decoding helper is missing: it was looked for at " +
         (helper.empty() ? std::string("(no path: the program's own location is unknown)") : helper);
}

}  // namespace vexmora
