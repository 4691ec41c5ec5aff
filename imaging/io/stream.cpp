// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "imaging/io/utf8.h"

namespace vexmora {
namespace {

// The new position for a seek from origin, or E_INVALIDARG before the start.
HRESULT ResolveSeek(uint64_t position, uint64_t size, LONGLONG move, DWORD origin, uint64_t* result) {
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(size);
      break;
    default:
      return E_INVALIDARG;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, move, &target) || target < 0) return E_INVALIDARG;
  *result = static_cast<uint64_t>(target);
  return S_OK;
}

// Copies what lies between position and size; S_FALSE when that was less than asked.
HRESULT ReadFromMemory(const uint8_t* data, uint64_t size, uint64_t& position, void* buffer, ULONG count,
                       ULONG* read) {
  if (!buffer && count) return E_POINTER;
  const uint64_t available = position < size ? size - position : 0;
  const ULONG n = static_cast<ULONG>(std::min<uint64_t>(available, count));
  if (n) std::memcpy(buffer, data + position, n);
  position += n;
  if (read) *read = n;
  return n == count ? S_OK : S_FALSE;
}

// InitializeFromMemory: the caller's buffer, read and written in place, never grown.
class BufferStream final : public ComObject<IStream> {
 public:
  BufferStream(BYTE* data, DWORD size) : data_(data), size_(size) {}

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    return ReadFromMemory(data_, size_, position_, buffer, size, read);
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && size) return E_POINTER;
    if (position_ > size_ || size > size_ - position_) return WINCODEC_ERR_STREAMWRITE;
    if (size) std::memcpy(data_ + position_, buffer, size);
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
    uint64_t target = 0;
    if (HRESULT hr = ResolveSeek(position_, size_, move, origin, &target); FAILED(hr)) return hr;
    position_ = target;
    if (newPosition) *newPosition = target;
    return S_OK;
  }
  HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
  HRESULT GetSize(ULONGLONG* size) override {
    if (!size) return E_POINTER;
    *size = size_;
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }

 private:
  BYTE* data_;
  uint64_t size_;
  uint64_t position_ = 0;
};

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

// A file read in place, or written to a temporary file in the target's
// folder that Commit moves over it: a failed, abandoned or killed write
// leaves the target as it was and no temporary behind.
class FileStream final : public ComObject<IStream> {
 public:
  ~FileStream() override {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  HRESULT OpenForReading(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      if (error == ENOENT && IsFolder(ParentFolder(path))) return HresultFromWin32(ERROR_FILE_NOT_FOUND);
      return HresultFromErrno(error);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return HresultFromErrno(errno);
    // A folder opens for reading on this system but is no file to decode.
    if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
    return S_OK;
  }

  HRESULT OpenForReplacing(const std::string& path) {
    target_ = path;
    mode_t mode = 0666;  // narrowed by the umask at creation
    bool keepMode = false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        // Replace what the link points at, as writing through it would.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
          target_ = real;
          std::free(real);
        }
      }
      if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
        // A file that could not be overwritten in place is not replaced either.
        if (::access(target_.c_str(), W_OK) != 0) return HresultFromErrno(errno);
        mode = st.st_mode & 07777;
        keepMode = true;
      }
    }
    const std::string folder = ParentFolder(target_);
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

  int ReadDescriptor() const { return writing_ ? -1 : fd_; }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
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

  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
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
    return S_OK;
  }

  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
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

  HRESULT SetSize(ULONGLONG size) override {
    if (!writing_) return E_ACCESSDENIED;
    if (size > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) return E_INVALIDARG;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return HresultFromErrno(errno);
    return S_OK;
  }

  HRESULT GetSize(ULONGLONG* size) override {
    if (!size) return E_POINTER;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return HresultFromErrno(errno);
    *size = static_cast<ULONGLONG>(st.st_size);
    return S_OK;
  }

  // Makes the written bytes durable, then moves them over the target in one step.
  HRESULT Commit(DWORD) override {
    if (!writing_ || committed_) return S_OK;
    if (::fsync(fd_) != 0) return HresultFromErrno(errno);
    if (temporary_.empty()) {
      if (HRESULT hr = NameUnnamedFile(); FAILED(hr)) return hr;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return HresultFromErrno(errno);
    temporary_.clear();
    committed_ = true;
    const int folder = ::open(ParentFolder(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);  // the rename's durability; the file is in place either way
      ::close(folder);
    }
    return S_OK;
  }

 private:
  // Gives the unnamed file a temporary name beside the target, which rename
  // can then move over it (a link cannot replace an existing file).
  HRESULT NameUnnamedFile() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return CreateUniqueFile(
        ParentFolder(target_),
        [this, &self](const std::string& name) {
          return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                 (errno != EEXIST &&
                  ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
        },
        &temporary_);
  }

  int fd_ = -1;
  bool writing_ = false;
  bool committed_ = false;
  std::string target_;
  std::string temporary_;  // a named temporary, until Commit moved it over the target
};

// The factory's IWICStream: a shell over a file, memory or another stream.
class WicStream final : public ComObject<IWICStream, IStream> {
 public:
  HRESULT InitializeFromIStream(IStream* stream) override {
    if (!stream) return E_INVALIDARG;
    if (inner_) return WINCODEC_ERR_WRONGSTATE;
    inner_ = ComPtr<IStream>::Share(stream);
    return S_OK;
  }

  HRESULT InitializeFromFilename(const wchar_t* fileName, DWORD desiredAccess) override {
    if (!fileName) return E_INVALIDARG;
    if (inner_) return WINCODEC_ERR_WRONGSTATE;
    if (!(desiredAccess & (GENERIC_READ | GENERIC_WRITE))) return E_INVALIDARG;
    auto file = MakeCom<FileStream>();
    if (!file) return E_OUTOFMEMORY;
    const std::string path = WideToUtf8(fileName);
    const HRESULT hr =
        (desiredAccess & GENERIC_WRITE) ? file->OpenForReplacing(path) : file->OpenForReading(path);
    if (FAILED(hr)) return hr;
    inner_ = std::move(file);
    return S_OK;
  }

  HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) override {
    if (!buffer) return E_INVALIDARG;
    if (inner_) return WINCODEC_ERR_WRONGSTATE;
    inner_ = MakeCom<BufferStream>(buffer, size);
    return inner_ ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    return inner_ ? inner_->Read(buffer, size, read) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    return inner_ ? inner_->Write(buffer, size, written) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
    return inner_ ? inner_->Seek(move, origin, newPosition) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT SetSize(ULONGLONG size) override {
    return inner_ ? inner_->SetSize(size) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT GetSize(ULONGLONG* size) override {
    return inner_ ? inner_->GetSize(size) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Commit(DWORD flags) override {
    return inner_ ? inner_->Commit(flags) : WINCODEC_ERR_NOTINITIALIZED;
  }

  IStream* inner() const { return inner_.get(); }

 private:
  ComPtr<IStream> inner_;
};

}  // namespace

HRESULT CreateWicStream(IWICStream** stream) {
  if (!stream) return E_POINTER;
  return HandOut(MakeCom<WicStream>(), stream);
}

int StreamFileDescriptor(IStream* stream) {
  while (stream) {
    if (auto* file = dynamic_cast<FileStream*>(stream)) return file->ReadDescriptor();
    auto* shell = dynamic_cast<WicStream*>(stream);
    if (!shell) break;
    stream = shell->inner();
  }
  return -1;
}

ComPtr<MemoryStream> MemoryStream::Create(std::vector<uint8_t> initial) {
  return MakeCom<MemoryStream>(std::move(initial));
}

HRESULT MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  return ReadFromMemory(bytes_.data(), bytes_.size(), position_, buffer, size, read);
}

HRESULT MemoryStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size) return E_POINTER;
  if (position_ > std::numeric_limits<size_t>::max() - size) return E_OUTOFMEMORY;
  const size_t end = static_cast<size_t>(position_) + size;
  try {
    if (end > bytes_.size()) bytes_.resize(end);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  if (size) std::memcpy(bytes_.data() + position_, buffer, size);
  position_ = end;
  if (written) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  uint64_t target = 0;
  if (HRESULT hr = ResolveSeek(position_, bytes_.size(), move, origin, &target); FAILED(hr)) return hr;
  position_ = target;
  if (newPosition) *newPosition = target;
  return S_OK;
}

HRESULT MemoryStream::SetSize(ULONGLONG size) {
  if (size > std::numeric_limits<size_t>::max()) return E_OUTOFMEMORY;
  try {
    bytes_.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MemoryStream::GetSize(ULONGLONG* size) {
  if (!size) return E_POINTER;
  *size = bytes_.size();
  return S_OK;
}

HRESULT MemoryStream::Commit(DWORD) {
  committed_ = true;
  return S_OK;
}

HRESULT ReadExact(IStream* stream, void* buffer, ULONG size) {
  if (!stream) return E_POINTER;
  ULONG done = 0;
  while (done < size) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(static_cast<BYTE*>(buffer) + done, size - done, &n);
    if (FAILED(hr) || n == 0) return WINCODEC_ERR_STREAMREAD;
    done += n;
  }
  return S_OK;
}

HRESULT WriteAll(IStream* stream, const void* buffer, size_t size) {
  if (!stream) return E_POINTER;
  const auto* bytes = static_cast<const BYTE*>(buffer);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    ULONG n = 0;
    const HRESULT hr = stream->Write(bytes, chunk, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return WINCODEC_ERR_STREAMWRITE;
    bytes += n;
    size -= n;
  }
  return S_OK;
}

HRESULT SeekTo(IStream* stream, ULONGLONG position) {
  if (!stream) return E_POINTER;
  if (position > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) return E_INVALIDARG;
  return stream->Seek(static_cast<LONGLONG>(position), STREAM_SEEK_SET, nullptr);
}

}  // namespace vexmora
