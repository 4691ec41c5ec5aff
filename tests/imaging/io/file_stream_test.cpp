// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "imaging/io/stream.h"
#include "imaging/io/utf8.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vexmora::test::ReadFileBytes;
using vexmora::test::TempDir;
using vexmora::test::WriteFileBytes;

const std::vector<uint8_t> kOld = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w'};

std::wstring Wide(const fs::path& path) { return vexmora::Utf8ToWide(path.string()); }

ComPtr<IWICStream> OpenFile(const fs::path& path, DWORD access, HRESULT* result) {
  ComPtr<IWICStream> stream;
  EXPECT_EQ(vexmora::CreateWicStream(stream.put()), S_OK);
  *result = stream->InitializeFromFilename(Wide(path).c_str(), access);
  return stream;
}

size_t EntriesIn(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileStream, ReadsAnExistingFileAndHandsOutItsDescriptor) {
  TempDir dir;
  WriteFileBytes(dir / "in.bin", kOld);
  HRESULT hr = E_FAIL;
  ComPtr<IWICStream> stream = OpenFile(dir / "in.bin", GENERIC_READ, &hr);
  ASSERT_EQ(hr, S_OK);
  std::vector<uint8_t> bytes(kOld.size());
  ASSERT_EQ(vexmora::ReadExact(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
  EXPECT_EQ(bytes, kOld);
  EXPECT_GE(vexmora::StreamFileDescriptor(stream.get()), 0);
  EXPECT_TRUE(FAILED(stream->Write(kNew.data(), 1, nullptr)));
}

TEST(FileStream, OpenFailuresAreCodes) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  HRESULT hr = S_OK;
  OpenFile(dir / "missing.bmp", GENERIC_READ, &hr);
  EXPECT_EQ(hr, HresultFromWin32(ERROR_FILE_NOT_FOUND));
  OpenFile(dir / "no" / "such" / "folder.bmp", GENERIC_READ, &hr);
  EXPECT_EQ(hr, HresultFromWin32(ERROR_PATH_NOT_FOUND));
  OpenFile(dir / "no" / "out.hdp", GENERIC_WRITE, &hr);
  EXPECT_EQ(hr, HresultFromWin32(ERROR_PATH_NOT_FOUND));
  OpenFile(dir / "folder", GENERIC_READ, &hr);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  OpenFile(dir / "folder", GENERIC_WRITE, &hr);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  EXPECT_EQ(EntriesIn(dir / "folder"), 0u);
  // Told at once, not by the rename after the whole file was written.
  OpenFile(dir / (std::string(252, 'n') + ".bmp"), GENERIC_WRITE, &hr);
  EXPECT_EQ(hr, HresultFromWin32(ERROR_FILENAME_EXCED_RANGE));
}

// A folder no new file can go in, inside the scratch folder: permission
// bits where they bind; for root, who passes them, a read-only tmpfs.
class LockedFolder {
 public:
  explicit LockedFolder(const fs::path& path) : path_(path) {
    fs::create_directory(path_);
    if (geteuid() != 0) {
      fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
      locked_ = true;
    } else {
      mounted_ = ::mount("vexmora-test", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
      locked_ = mounted_;
    }
  }
  ~LockedFolder() {
    if (mounted_) ::umount(path_.c_str());
    fs::permissions(path_, fs::perms::owner_all);
  }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  bool locked() const { return locked_; }

 private:
  fs::path path_;
  bool locked_ = false;
  bool mounted_ = false;
};

TEST(FileStream, UnwritableFolderFailsWithACode) {
  TempDir dir;
  const fs::path folder = dir / "locked";
  LockedFolder lock(folder);
  if (!lock.locked()) GTEST_SKIP() << "running as root without the right to mount a read-only tmpfs";
  HRESULT hr = S_OK;
  ComPtr<IWICStream> stream = OpenFile(folder / "out.tif", GENERIC_WRITE, &hr);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  EXPECT_FALSE(fs::exists(folder / "out.tif"));
}

struct ReplaceCase {
  const char* name;
  bool targetExists;
  bool commit;
};

class SafeReplace : public testing::TestWithParam<ReplaceCase> {};

// Until Commit nothing is visible at the target; abandoned, nothing is left.
TEST_P(SafeReplace, TargetChangesOnlyOnCommit) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  const fs::path target = dir / "photo-40.hdp";
  if (c.targetExists) WriteFileBytes(target, kOld);
  {
    HRESULT hr = E_FAIL;
    ComPtr<IWICStream> stream = OpenFile(target, GENERIC_WRITE, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(vexmora::WriteAll(stream.get(), kNew.data(), kNew.size()), S_OK);
    EXPECT_EQ(vexmora::StreamFileDescriptor(stream.get()), -1);
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(ReadFileBytes(target), kOld);
    }
    if (c.commit) {
      ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    }
  }
  if (c.commit) {
    EXPECT_EQ(ReadFileBytes(target), kNew);
  } else if (c.targetExists) {
    EXPECT_EQ(ReadFileBytes(target), kOld);
  } else {
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(EntriesIn(dir.path()), (c.commit || c.targetExists) ? 1u : 0u);  // no temporary left
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeReplace,
                         testing::Values(ReplaceCase{"NewFileCommitted", false, true},
                                         ReplaceCase{"NewFileAbandoned", false, false},
                                         ReplaceCase{"ExistingFileReplaced", true, true},
                                         ReplaceCase{"ExistingFileKept", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs body, which ends with _exit, in a child process; answers the child's
// exit status, or -1 when it could not start or did not exit.
template <class Body>
int ExitStatusInChild(Body body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    body();
    _exit(127);
  }
  int status = -1;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A process killed in mid-write runs no destructor; still nothing is left.
TEST(FileStream, KilledWriterLeavesNothingBehind) {
  TempDir dir;
  const fs::path target = dir / "out.tif";
  WriteFileBytes(target, kOld);
  ASSERT_EQ(ExitStatusInChild([&] {
              HRESULT hr = E_FAIL;
              ComPtr<IWICStream> stream = OpenFile(target, GENERIC_WRITE, &hr);
              const bool wrote =
                  SUCCEEDED(hr) && SUCCEEDED(vexmora::WriteAll(stream.get(), kNew.data(), kNew.size()));
              _exit(wrote ? 0 : 1);
            }),
            0);
  EXPECT_EQ(ReadFileBytes(target), kOld);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A full disk, as a file-size limit shows it: the write fails with the
// disk-full code and the target stays as it was.
TEST(FileStream, FailedWriteIsACodeAndKeepsTheTarget) {
  TempDir dir;
  const fs::path target = dir / "out.tif";
  WriteFileBytes(target, kOld);
  const int status = ExitStatusInChild([&] {
    const rlimit limit{4, 4};
    signal(SIGXFSZ, SIG_IGN);
    HRESULT hr = E_FAIL;
    ComPtr<IWICStream> stream = OpenFile(target, GENERIC_WRITE, &hr);
    if (FAILED(hr) || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const std::vector<uint8_t> big(64, 'x');
    hr = vexmora::WriteAll(stream.get(), big.data(), big.size());
    stream.reset();
    _exit(hr == HresultFromWin32(ERROR_DISK_FULL) ? 0 : 1);
  });
  ASSERT_NE(status, -1) << "the writer did not exit";
  EXPECT_EQ(status, 0) << "1: another code than disk full; 2: could not start writing";
  EXPECT_EQ(ReadFileBytes(target), kOld);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// Writes kNew through a stream at path and commits it.
HRESULT ReplaceWithNew(const fs::path& path) {
  HRESULT hr = E_FAIL;
  ComPtr<IWICStream> stream = OpenFile(path, GENERIC_WRITE, &hr);
  if (FAILED(hr)) return hr;
  if (hr = vexmora::WriteAll(stream.get(), kNew.data(), kNew.size()); FAILED(hr)) return hr;
  return stream->Commit(STGC_DEFAULT);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Leaves a socket file at path, bound by its name from its folder (a
// socket's address is short); the file stays once the socket is closed.
bool MakeSocketFile(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const fs::path previous = fs::current_path();
  fs::current_path(path.parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.filename().c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  fs::current_path(previous);
  ::close(fd);
  return bound;
}

struct ModeCase {
  const char* name;
  mode_t before;
  mode_t after;
};

class ReplacedMode : public testing::TestWithParam<ModeCase> {};

// A replaced file keeps its permissions, but never set-user-id or set-group-id.
TEST_P(ReplacedMode, IsTheTargetsWithoutSpecialBits) {
  TempDir dir;
  const fs::path target = dir / "out.tif";
  WriteFileBytes(target, kOld);
  ASSERT_EQ(::chmod(target.c_str(), GetParam().before), 0);
  ASSERT_EQ(ReplaceWithNew(target), S_OK);
  EXPECT_EQ(ReadFileBytes(target), kNew);
  EXPECT_EQ(ModeOf(target) & 07777, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedMode,
                         testing::Values(ModeCase{"Private", 0640, 0640}, ModeCase{"SetUserId", 04755, 0755},
                                         ModeCase{"SetGroupId", 02775, 0775}, ModeCase{"Both", 06711, 0711}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link at the output's name is replaced as a name, whatever it points at:
// the link goes, a plain new file takes its place, and its target stays.
struct LinkCase {
  const char* name;
  // Makes what the link points at, in a folder of its own; answers its path.
  std::function<fs::path(const fs::path& elsewhere)> makeTarget;
};

class OutputLink : public testing::TestWithParam<LinkCase> {};

TEST_P(OutputLink, IsReplacedAndItsTargetLeftAlone) {
  TempDir dir;
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path target = GetParam().makeTarget(elsewhere);
  const mode_t targetMode = ModeOf(target);
  const fs::path output = dir / "photo-40.hdp";
  fs::create_symlink(target, output);

  ASSERT_EQ(ReplaceWithNew(output), S_OK);
  EXPECT_TRUE(S_ISREG(ModeOf(output))) << "the link was followed, not replaced";
  EXPECT_EQ(ReadFileBytes(output), kNew);
  EXPECT_EQ(ModeOf(output) & 07777, NewFileMode()) << "a link's target gives no permissions";
  EXPECT_EQ(ModeOf(target), targetMode);
  if (S_ISREG(targetMode)) {
    EXPECT_EQ(ReadFileBytes(target), kOld);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 2u) << "no temporary left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputLink,
    testing::Values(LinkCase{"ToAFileElsewhere",
                             [](const fs::path& elsewhere) {
                               WriteFileBytes(elsewhere / "victim", kOld);
                               ::chmod((elsewhere / "victim").c_str(), 04711);
                               return elsewhere / "victim";
                             }},
                    LinkCase{"ToAFifo",
                             [](const fs::path& elsewhere) {
                               ::mkfifo((elsewhere / "pipe").c_str(), 0600);
                               return elsewhere / "pipe";
                             }},
                    LinkCase{"ToAFolder", [](const fs::path& elsewhere) { return elsewhere; }},
                    LinkCase{"Dangling", [](const fs::path& elsewhere) { return elsewhere / "missing"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a file is replaced: a folder, FIFO or socket at the output's name (a
// FIFO or socket standing in for a device) is refused and left as it was.
struct NotAFileCase {
  const char* name;
  std::function<bool(const fs::path& path)> make;
};

class NotAFile : public testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFile, AtTheOutputNameIsRefusedAndKept) {
  TempDir dir;
  const fs::path output = dir / "photo-40.hdp";
  ASSERT_TRUE(GetParam().make(output));
  const mode_t before = ModeOf(output);
  HRESULT hr = S_OK;
  ComPtr<IWICStream> stream = OpenFile(output, GENERIC_WRITE, &hr);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  stream.reset();
  EXPECT_EQ(ModeOf(output), before);
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAFile,
    testing::Values(NotAFileCase{"Folder", [](const fs::path& path) { return fs::create_directory(path); }},
                    NotAFileCase{"Fifo",
                                 [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
                    NotAFileCase{"Socket", [](const fs::path& path) { return MakeSocketFile(path); }}),
    [](const auto& info) { return std::string(info.param.name); });

// An input must be a file, and opening one never waits: a FIFO with no
// writer would block open for ever. Run in a child that an alarm ends.
TEST_P(NotAFile, AsAnInputFailsAtOnce) {
  TempDir dir;
  const fs::path input = dir / "photo.tif";
  ASSERT_TRUE(GetParam().make(input));
  const int status = ExitStatusInChild([&] {
    ::alarm(20);
    HRESULT hr = S_OK;
    OpenFile(input, GENERIC_READ, &hr);
    _exit(FAILED(hr) ? 0 : 1);
  });
  EXPECT_EQ(status, 0) << "-1: the open blocked; 1: it succeeded";
}

TEST(FileStream, AFifoWithAWriterIsNoInputEither) {
  TempDir dir;
  const fs::path input = dir / "photo.tif";
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  const int writer = ::open(input.c_str(), O_RDWR | O_NONBLOCK);  // keeps the FIFO open without waiting
  ASSERT_GE(writer, 0);
  HRESULT hr = S_OK;
  OpenFile(input, GENERIC_READ, &hr);
  EXPECT_EQ(hr, E_ACCESSDENIED);
  ::close(writer);
}

// A name as long as the file system allows, in non-ASCII letters: the
// temporary's own name must not grow from it.
TEST(FileStream, LongWideNamesRoundTrip) {
  TempDir dir;
  std::wstring name;
  while (vexmora::WideToUtf8(name + L"\u00e9").size() + 4 <= 255) name += L"\u00e9";
  name += L".bmp";
  const std::wstring path = Wide(dir.path()) + L"/" + name;
  ComPtr<IWICStream> stream;
  ASSERT_EQ(vexmora::CreateWicStream(stream.put()), S_OK);
  ASSERT_EQ(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), S_OK);
  ASSERT_EQ(vexmora::WriteAll(stream.get(), kNew.data(), kNew.size()), S_OK);
  ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(ReadFileBytes(vexmora::WideToUtf8(path)), kNew);
}

}  // namespace
