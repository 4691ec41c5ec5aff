// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "thumbnailer/output_file.h"

#include <fcntl.h>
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

}  // namespace

HRESULT WriteIntoFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return HresultFromErrno(errno);
  const HRESULT hr = WriteAll(fd, bytes);
  // A failed write is reported already; the truncation only clears its remains.
  if (FAILED(hr)) {
    const int cut = ::ftruncate(fd, 0);
    static_cast<void>(cut);
  }
  if (::close(fd) != 0 && SUCCEEDED(hr)) return HresultFromErrno(errno);
  return hr;
}

void EmptyExistingFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace vexmora::thumbnail
