// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-convert on a full disk: the output's folder, or the temporary
// folder HD Photo keeps planar alpha in, is a small tmpfs that the test
// mounts in a mount namespace of its own and fills.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codecs/png/png_codec.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// What the child answers the test with.
enum Outcome : int {
  kHeld = 0,           // exit 1, the existing file as it was, nothing else written
  kNoMount = 77,       // this system does not let the test mount a tmpfs
  kConverted = 10,     // the converter said it converted
  kOtherExit = 11,     // neither 0 nor 1
  kExistingLost = 12,  // the existing output changed
  kLeftBehind = 13,    // something new lies in the output's folder
  kNoSetup = 14,       // the test could not prepare the full disk
  kWrongReason = 15,   // the message does not say that the disk is full
};

struct FullCase {
  const char* name;
  const char* format;  // --to
  const char* output;  // the name the converter gives in.png's output
  bool temporaryFull;  // else the output's own folder is full
};

const FullCase kCases[] = {
    {"HdPhotoOutput", "hdp", "in-40.hdp", false},   {"TiffOutput", "tif", "in.tif", false},
    {"PngOutput", "png", "in.png", false},          {"JpegOutput", "jpg", "in.jpg", false},
    {"BmpOutput", "bmp", "in.bmp", false},          {"GifOutput", "gif", "in.gif", false},
    {"HdPhotoTemporary", "hdp", "in-40.hdp", true},
};

const std::vector<uint8_t> kExisting = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

// A PNG that compresses badly, with alpha.
std::vector<uint8_t> NoisyPng() {
  ComPtr<IWICBitmap> image = NoisyBgraBitmap(256, 256, 7);
  std::vector<uint8_t> png;
  EXPECT_TRUE(image && SUCCEEDED(EncodeSource(CreatePngEncoder, image.get(), &png)));
  return png;
}

// Writes into folder until its file system has no room left.
bool Fill(const fs::path& folder) {
  const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'f');
  for (;;) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  close(fd);
  return errno == ENOSPC;
}

// Standard error goes to the file errors.
int RunConverterWithTemporaryFolder(const std::vector<std::string>& arguments, const fs::path& folder,
                                    const fs::path& temporary, const fs::path& errors) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("TMPDIR", temporary.c_str(), 1);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int said = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(quiet, STDOUT_FILENO);
    dup2(said, STDERR_FILENO);
    std::vector<char*> argv;
    std::string program = VEXMORA_CONVERT_PATH;
    argv.push_back(program.data());
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

bool Said(const fs::path& errors, const std::string& text) {
  const std::vector<uint8_t> bytes = ReadFileBytes(errors);
  return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

// In a mount namespace of the child's own, a small tmpfs at disk.
bool MountDisk(const fs::path& disk) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
}

// In the child: mounts the disk, fills it, converts, and judges.
Outcome Convert(const FullCase& c, const fs::path& work) {
  const fs::path disk = work / "disk";
  if (!MountDisk(disk)) return kNoMount;
  const fs::path outputs = c.temporaryFull ? work / "out" : disk;
  const fs::path existing = outputs / c.output;
  WriteFileBytes(existing, kExisting);
  if (!Fill(disk)) return kNoSetup;
  const size_t before = Entries(outputs);
  const int status = RunConverterWithTemporaryFolder(
      {"--quiet", "-j", "1", "--to", c.format, "-o", outputs.string(), "in.png"}, work,
      c.temporaryFull ? disk : work, work / "said");
  if (status == 0) return kConverted;
  if (status != 1) return kOtherExit;
  if (ReadFileBytes(existing) != kExisting) return kExistingLost;
  if (Entries(outputs) != before) return kLeftBehind;
  if (!Said(work / "said", "vexmora-convert: in.png: the disk is full")) return kWrongReason;
  return kHeld;
}

class FullDisk : public testing::TestWithParam<FullCase> {};

// Exit 1, the existing output byte-identical, and nothing else left behind.
TEST_P(FullDisk, FailsTheFileAndKeepsTheExistingOutput) {
  const FullCase& c = GetParam();
  TempDir work;
  fs::create_directories(work / "disk");
  fs::create_directories(work / "out");
  WriteFileBytes(work / "in.png", NoisyPng());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Convert(c, work.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int outcome = WEXITSTATUS(status);
  if (outcome == kNoMount) GTEST_SKIP() << "this system does not let the test mount a tmpfs";
  EXPECT_EQ(outcome, kHeld) << "10: reported as converted; 11: another exit status; 12: the existing "
                               "output changed; 13: a file was left behind; 14: no full disk; 15: the "
                               "message does not say the disk is full";
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In the child: the list of failed files goes to the full disk.
Outcome ListFailures(const fs::path& work) {
  const fs::path disk = work / "disk";
  if (!MountDisk(disk)) return kNoMount;
  if (!Fill(disk)) return kNoSetup;
  const fs::path list = disk / "failed.txt";
  const int status = RunConverterWithTemporaryFolder(
      {"--list-failed", list.string(), "missing.tif", "broken.tif"}, work, work, work / "said");
  if (status != 1) return kOtherExit;
  if (!Said(work / "said", "vexmora-convert: " + list.string() +
                               ": the list of failed files could not be written (No space left on device)"))
    return kWrongReason;
  // Only whole names, or none: a name cut short would be read back as another.
  const std::vector<uint8_t> listed = ReadFileBytes(list);
  const std::string text(listed.begin(), listed.end());
  if (text != "" && text != "missing.tif\n" && text != "missing.tif\nbroken.tif\n") return kExistingLost;
  return kHeld;
}

TEST(FullDiskList, IsToldAndFailsTheRun) {
  TempDir work;
  fs::create_directories(work / "disk");
  WriteFileBytes(work / "broken.tif", {'n', 'o', 'p', 'e'});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ListFailures(work.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int outcome = WEXITSTATUS(status);
  if (outcome == kNoMount) GTEST_SKIP() << "this system does not let the test mount a tmpfs";
  EXPECT_EQ(outcome, kHeld) << "11: another exit status; 12: a name cut short; 14: no full disk; 15: the "
                               "full list was not told";
}

}  // namespace
}  // namespace vexmora::test
