// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "imaging/io/deferred_commits.h"

namespace vexmora {

HRESULT HresultFromErrno(int error) {
  switch (error) {
    case 0:
      return E_FAIL;
    case ENOENT:
    case ENOTDIR:
      return HresultFromWin32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return HresultFromWin32(ERROR_DISK_FULL);
    case ENAMETOOLONG:
      return HresultFromWin32(ERROR_FILENAME_EXCED_RANGE);
    case EILSEQ:
    case EINVAL:
      return E_INVALIDARG;
    case ENOMEM:
      return E_OUTOFMEMORY;
    case EEXIST:
      return HresultFromWin32(ERROR_FILE_EXISTS);
    case EIO:
      return HresultFromWin32(ERROR_WRITE_FAULT);
    default:
      return E_FAIL;
  }
}

namespace {

// How much is written before the disk is asked to start on it.
constexpr uint64_t kWritebackBytes = 1 << 20;

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries fresh hidden names in folder until create makes one (false with
// EEXIST means the name was taken).
template <class Create>
HRESULT CreateUniqueFile(const std::string& folder, Create create, std::string* created) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + "/.vexmora-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
    name += ".tmp";
    if (create(name)) {
      *created = std::move(name);
      return S_OK;
    }
    if (errno != EEXIST) return HresultFromErrno(errno);
  }
  return HresultFromWin32(ERROR_FILE_EXISTS);
}

// Gives the unnamed file fd a temporary name beside target, which rename
// can then move over it (a link cannot replace an existing file).
HRESULT NameUnnamedFile(int fd, const std::string& target, std::string* temporary) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return CreateUniqueFile(
      ParentFolder(target),
      [fd, &self](const std::string& name) {
        return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
               (errno != EEXIST &&
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
      },
      temporary);
}

// Makes the bytes of fd durable, then moves them over target in one step;
// temporary (named when empty) is cleared once it was moved.
HRESULT MakeDurableAndName(int fd, const std::string& target, std::string* temporary) {
  if (::fsync(fd) != 0) return HresultFromErrno(errno);
  if (temporary->empty()) {
    if (HRESULT hr = NameUnnamedFile(fd, target, temporary); FAILED(hr)) return hr;
  }
  if (::rename(temporary->c_str(), target.c_str()) != 0) return HresultFromErrno(errno);
  temporary->clear();
  const int folder = ::open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);  // the rename's durability; the file is in place either way
    ::close(folder);
  }
  return S_OK;
}

// A written file handed to a deferred commit, which owns it from then on:
// whatever happens, its descriptor is closed and no temporary stays.
struct HandedFile {
  HandedFile(int file, std::string name, std::string temporaryName)
      : fd(file), target(std::move(name)), temporary(std::move(temporaryName)) {}
  HandedFile(const HandedFile&) = delete;
  HandedFile& operator=(const HandedFile&) = delete;
  int fd;
  std::string target;
  std::string temporary;
  ~HandedFile() {
    ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
  }
};

}  // namespace

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

HRESULT FileStream::OpenForReading(const std::string& path) {
  // Without O_NONBLOCK a FIFO with no writer would hold open for ever; on a
  // file it changes nothing.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ENOENT && IsFolder(ParentFolder(path))) return HresultFromWin32(ERROR_FILE_NOT_FOUND);
    return HresultFromErrno(error);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return HresultFromErrno(errno);
  // A folder, FIFO or device opens but is no file to decode.
  if (!S_ISREG(st.st_mode)) return E_ACCESSDENIED;
  return S_OK;
}

HRESULT FileStream::OpenForReplacing(const std::string& path) {
  target_ = path;
  const std::string folder = ParentFolder(target_);
  // A name longer than its folder holds would fail only at the rename, once
  // the whole file was written.
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t nameLength = path.size() - (path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (nameLength > static_cast<size_t>(longest > 0 ? longest : NAME_MAX))
    return HresultFromWin32(ERROR_FILENAME_EXCED_RANGE);
  mode_t mode = 0666;  // narrowed by the umask at creation
  bool keepMode = false;
  struct stat st {};
  // The name is replaced, never followed: a link there goes, and what it
  // pointed at stays as it was. Anything but a file or a link is refused.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    if (!S_ISREG(st.st_mode)) return E_ACCESSDENIED;
    // A file that could not be overwritten in place is not replaced either.
    if (::access(path.c_str(), W_OK) != 0) return HresultFromErrno(errno);
    // Its permissions carry over, but no set-user-id or set-group-id bit:
    // the new file is not the program that may have earned them.
    mode = st.st_mode & 0777;
    keepMode = true;
  }
  // An unnamed file vanishes with the process, even one that is killed;
  // a named one only where the file system has no unnamed files.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return HresultFromErrno(errno);
    if (HRESULT hr = CreateUniqueFile(
            folder,
            [this, mode](const std::string& name) {
              fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
              return fd_ >= 0;
            },
            &temporary_);
        FAILED(hr)) {
      return hr;
    }
  }
  writing_ = true;
  if (keepMode) ::fchmod(fd_, mode);
  return S_OK;
}

HRESULT FileStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!buffer && size) return E_POINTER;
  ULONG done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EIO ? HresultFromWin32(ERROR_READ_FAULT) : HresultFromErrno(errno);
    if (n == 0) break;
    done += static_cast<ULONG>(n);
  }
  if (read) *read = done;
  return done == size ? S_OK : S_FALSE;
}

HRESULT FileStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size) return E_POINTER;
  if (!writing_) return E_ACCESSDENIED;
  ULONG done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written) *written = done;
      return HresultFromErrno(n < 0 ? errno : ENOSPC);
    }
    done += static_cast<ULONG>(n);
  }
  if (written) *written = done;
  // The disk takes the bytes as they come, not all at once in Commit's
  // fsync, which then waits only for the last of them.
  unflushed_ += done;
  if (unflushed_ >= kWritebackBytes) {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
  }
  return S_OK;
}

HRESULT FileStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  int whence = SEEK_SET;
  switch (origin) {
    case STREAM_SEEK_SET:
      whence = SEEK_SET;
      break;
    case STREAM_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case STREAM_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return E_INVALIDARG;
  }
  const off_t position = ::lseek(fd_, static_cast<off_t>(move), whence);
  if (position < 0) return HresultFromErrno(errno);
  if (newPosition) *newPosition = static_cast<ULONGLONG>(position);
  return S_OK;
}

HRESULT FileStream::SetSize(ULONGLONG size) {
  if (!writing_) return E_ACCESSDENIED;
  if (size > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) return E_INVALIDARG;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return HresultFromErrno(errno);
  return S_OK;
}

HRESULT FileStream::GetSize(ULONGLONG* size) {
  if (!size) return E_POINTER;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return HresultFromErrno(errno);
  *size = static_cast<ULONGLONG>(st.st_size);
  return S_OK;
}

HRESULT FileStream::Commit(DWORD) {
  if (!writing_ || committed_) return S_OK;
  if (DeferredCommits* later = DeferredCommits::Current()) {
    std::shared_ptr<HandedFile> file;
    try {
      file = std::make_shared<HandedFile>(fd_, target_, temporary_);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    fd_ = -1;
    temporary_.clear();
    committed_ = true;
    if (later->Hand([file] { return MakeDurableAndName(file->fd, file->target, &file->temporary); }))
      return S_OK;
    return MakeDurableAndName(file->fd, file->target, &file->temporary);
  }
  if (HRESULT hr = MakeDurableAndName(fd_, target_, &temporary_); FAILED(hr)) return hr;
  committed_ = true;
  return S_OK;
}

}  // namespace vexmora
