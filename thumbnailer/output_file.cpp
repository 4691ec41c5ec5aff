// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "thumbnailer/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "imaging/io/file_stream.h"

namespace vexmora::thumbnail {
namespace {

HRESULT WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HresultFromErrno(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0 ? S_OK : HresultFromErrno(errno);
}

// SIGALRM blocked for the object's life, then as it was.
class AlarmHeldOff {
 public:
  AlarmHeldOff() {
    sigset_t alarmSignal;
    sigemptyset(&alarmSignal);
    sigaddset(&alarmSignal, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarmSignal, &saved_);
  }
  ~AlarmHeldOff() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AlarmHeldOff(const AlarmHeldOff&) = delete;
  AlarmHeldOff& operator=(const AlarmHeldOff&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

HRESULT WriteIntoFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // A time limit's alarm waits until the file is whole or cleared.
  const AlarmHeldOff heldOff;
  // The file there, else a new one; a link at the name is replaced by a new
  // file, so what it points at is never written.
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) errno = ENOENT;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return HresultFromErrno(errno);
  const HRESULT hr = WriteAll(fd, bytes);
  // A failed write is reported already; this only clears its remains: a
  // file made here goes, one that was there is left empty.
  if (FAILED(hr)) {
    const int cleared = created ? ::unlink(path.c_str()) : ::ftruncate(fd, 0);
    static_cast<void>(cleared);
  }
  if (::close(fd) != 0 && SUCCEEDED(hr)) return HresultFromErrno(errno);
  return hr;
}

void EmptyExistingFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace vexmora::thumbnail
