// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-thumbnailer on what a file manager may hand it: an image of
// billions of pixels in a few kilobytes, a size too large for the memory
// budget, an output that names its input or lies in no folder.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built thumbnailer as a child process and checks its exit code, its message, its peak
// memory and what it leaves on disk. The ThumbnailerBounds tests make their own input through
// CheapHugeTiff, whose fields Put16 and Put32 append low byte first to match the file's II mark.
// The ThumbnailerOutput tests start from a corpus image and skip without one. RunThumbnailer
// forks, execs and waits, then hands back an Outcome for the tests to judge. The full-disk test
// puts one more fork around that, so that its mount stays out of the test process.
void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A black 8-bit grey TIFF, PackBits rows in strips of 16 that all share
// one run of bytes: tens of kilobytes for billions of pixels.
std::vector<uint8_t> CheapHugeTiff(uint32_t width, uint32_t height) {
  constexpr uint32_t kRowsPerStrip = 16;
  std::vector<uint8_t> row;
  for (uint32_t left = width; left > 0;) {
    const uint32_t run = std::min<uint32_t>(128, left);
    // PackBits reads a header byte h above 128 as "repeat the next byte 257 - h times", so a run
    // of 128 is stored as 129. A last run of 1 wraps to 0, which means one literal byte and gives
    // the same pixel.
    row.push_back(static_cast<uint8_t>(257 - run));  // repeat the next byte run times
    row.push_back(0);
    left -= run;
  }
  // Rounded up, so a height that is no multiple of 16 still gets a strip for its last rows. At
  // 30000 by 30000 a row packs into 235 runs or 470 bytes, a strip into 7520 bytes, and 1875
  // strips cover the image. The offsets then start at 7528, the counts at 15028 and the directory
  // at 22528.
  const uint32_t strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
  const uint32_t stripBytes = static_cast<uint32_t>(row.size()) * kRowsPerStrip;
  const uint32_t offsets = 8 + stripBytes;
  const uint32_t counts = offsets + 4 * strips;
  const uint32_t directory = counts + 4 * strips;
  std::vector<uint8_t> tiff = {'I', 'I'};
  Put16(tiff, 42);
  Put32(tiff, directory);
  // From here the bytes must go out in the order the offsets above were worked out in: pixel data
  // right after the 8-byte header, then strip offsets, strip byte counts and the directory. Moving
  // one block without its offset makes the directory point at the wrong bytes.
  for (uint32_t i = 0; i < kRowsPerStrip; ++i) tiff.insert(tiff.end(), row.begin(), row.end());
  // Each strip offset is 8, the same pixel data just past the header, so another 16 rows cost 8
  // bytes of file: one offset and one count.
  for (uint32_t i = 0; i < strips; ++i) Put32(tiff, 8);
  for (uint32_t i = 0; i < strips; ++i) Put32(tiff, stripBytes);
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // TIFF wants the entries in ascending tag order. The strip tables are too long for the 4-byte
  // value field, so entries 273 and 279 hold the file offsets of those tables instead.
  const Entry entries[] = {
      {256, 4, 1, width},      {257, 4, 1, height},       {258, 3, 1, 8}, {259, 3, 1, 32773},
      {262, 3, 1, 1},          {273, 4, strips, offsets}, {277, 3, 1, 1}, {278, 4, 1, kRowsPerStrip},
      {279, 4, strips, counts}};
  Put16(tiff, static_cast<uint16_t>(std::size(entries)));
  for (const Entry& entry : entries) {
    Put16(tiff, entry.tag);
    Put16(tiff, entry.type);
    Put32(tiff, entry.count);
    Put32(tiff, entry.value);  // a lone SHORT sits in the low half, little-endian
  }
  // A next-directory offset of zero ends the chain: the file holds a single image.
  Put32(tiff, 0);
  return tiff;
}

// What one run left behind. The exit code stays -1 if the fork or the wait failed or a signal
// ended the child, which matches none of the codes the tests expect.
struct Outcome {
  int exitCode = -1;
  std::string said;
  uint64_t peakBytes = 0;  // the thumbnailer's largest resident size
};

// Runs the thumbnailer with the arguments and the environment settings given.
Outcome RunThumbnailer(const std::vector<std::string>& arguments, const fs::path& scratch,
                       const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  const fs::path errors = scratch / "said";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
    // The descriptor is close-on-exec, but the copy dup2 makes on stderr is not, so the message
    // still reaches the file after execv.
    const int said = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(said, STDERR_FILENO);
    std::vector<char*> argv;
    std::string program = VEXMORA_THUMBNAILER_PATH;
    argv.push_back(program.data());
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed. _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers a second time, and 127 is the shell's code for a command that
    // could not be run.
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  rusage used{};
  // wait4 rather than waitpid, because it also reports the resource use of this one child, not the
  // largest over all children so far.
  if (pid < 0 || wait4(pid, &status, 0, &used) != pid) return outcome;
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Linux gives ru_maxrss in KiB.
  outcome.peakBytes = static_cast<uint64_t>(used.ru_maxrss) * 1024;
  const std::vector<uint8_t> bytes = ReadFileBytes(errors);
  outcome.said.assign(bytes.begin(), bytes.end());
  // The message file has to go before returning: the time limit test passes its own folder as
  // scratch and then counts the files in it.
  fs::remove(errors);
  return outcome;
}

// The PNG's width and height from its header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& png) {
  const std::vector<uint8_t> bytes = ReadFileBytes(png);
  // Width and height are big-endian at bytes 16 and 20, after the 8-byte signature and the first
  // chunk's length and type, so 24 bytes are needed. A shorter file gives 0 by 0.
  if (bytes.size() < 24) return {0, 0};
  const auto big = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  return {big(16), big(20)};
}

constexpr uint64_t kMemoryBudget = 768ull << 20;

TEST(ThumbnailerBounds, AHugeSizeStaysWithinTheMemoryBudget) {
  const TempDir dir;
  WriteFileBytes(dir / "huge.tif", CheapHugeTiff(30000, 30000));
  // A time limit that a slow or instrumented build cannot reach.
  const Outcome outcome =
      RunThumbnailer({"-s", "16384", (dir / "huge.tif").string(), (dir / "huge.png").string()}, dir.path(),
                     {{"VEXMORA_THUMBNAIL_SECONDS", "3600"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.said;
  EXPECT_LE(outcome.peakBytes, kMemoryBudget);
  const auto [width, height] = PngSize(dir / "huge.png");
  EXPECT_EQ(width, height);
  EXPECT_GE(width, 1024u) << "cut to what the budget holds, not to nothing";
  // Half the budget is 384 MiB, which at 8 bytes a pixel allows a square of up to 7094 a side. The
  // 16384 asked for would take 2 GiB, so the run passes only if the size was cut.
  EXPECT_LE(uint64_t{width} * height * 8, kMemoryBudget / 2);
}

TEST(ThumbnailerBounds, PastItsTimeLimitItFailsAndWritesNothing) {
  const TempDir dir;
  // Nearly 4 Gpixel: many seconds to read whatever the machine.
  WriteFileBytes(dir / "wide.tif", CheapHugeTiff(65000, 60000));
  WriteFileBytes(dir / "kept.png", {'k', 'e', 'p', 't'});
  const Outcome outcome =
      RunThumbnailer({"-s", "256", (dir / "wide.tif").string(), (dir / "kept.png").string()}, dir.path(),
                     {{"VEXMORA_THUMBNAIL_SECONDS", "1"}});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_THAT(outcome.said, HasSubstr("wide.tif: no thumbnail: it took longer than the time limit of 1 s "
                                      "(VEXMORA_THUMBNAIL_SECONDS sets it)"));
  EXPECT_TRUE(ReadFileBytes(dir / "kept.png") == (std::vector<uint8_t>{'k', 'e', 'p', 't'}))
      << "the existing output changed";
  // A temporary file left behind by the stopped run would make this 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
      << "nothing but the input and the kept output";
}

TEST(ThumbnailerBounds, ATimeLimitThatIsNotAWholeNumberIsAUsageError) {
  const TempDir dir;
  // Zero, a sign, a fraction and a word are refused, and so is 86401, a whole number but one
  // second more than a day. Exit code 2 sets a bad setting apart from a failed thumbnail, which
  // gives 1.
  for (const char* bad : {"0", "-1", "2.5", "soon", "86401"}) {
    const Outcome outcome =
        RunThumbnailer({"-s", "64", "in.tif", "out.png"}, dir.path(), {{"VEXMORA_THUMBNAIL_SECONDS", bad}});
    EXPECT_EQ(outcome.exitCode, 2) << bad;
    EXPECT_THAT(outcome.said, HasSubstr(std::string("VEXMORA_THUMBNAIL_SECONDS=") + bad)) << bad;
  }
}

// One way for two names to reach the same file. Both names are relative to the test's folder, and
// setUp runs once in.jxr is there, so it can link to it.
struct SameFileCase {
  const char* what;
  std::function<void(const fs::path&)> setUp;
  const char* input;
  const char* output;
};

TEST(ThumbnailerOutput, NeverReplacesItsInput) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const auto none = [](const fs::path&) {};
  // Comparing the path strings would catch only the first case. The others need the names
  // resolved, and the hard link has no target to follow: both names are equal entries for one
  // file.
  const SameFileCase cases[] = {
      {"the same name", none, "in.jxr", "in.jxr"},
      {"another spelling", [](const fs::path& d) { fs::create_directory(d / "sub"); }, "in.jxr",
       "sub/../in.jxr"},
      {"a hard link", [](const fs::path& d) { fs::create_hard_link(d / "in.jxr", d / "out.png"); }, "in.jxr",
       "out.png"},
      {"an input that links to it", [](const fs::path& d) { fs::create_symlink("in.jxr", d / "link.jxr"); },
       "link.jxr", "in.jxr"},
  };
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    fs::copy_file(CorpusDir() / "jxr/testcard_rgb8.jxr", dir / "in.jxr");
    c.setUp(dir.path());
    const std::vector<uint8_t> before = ReadFileBytes(dir / "in.jxr");
    const Outcome outcome =
        RunThumbnailer({"-s", "64", (dir / c.input).string(), (dir / c.output).string()}, dir.path());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_THAT(outcome.said, HasSubstr("no thumbnail: the output would replace the input"));
    EXPECT_TRUE(ReadFileBytes(dir / "in.jxr") == before) << "the input changed";
  }
  // A link at the output's name is replaced, and what it points at kept.
  const TempDir dir;
  fs::copy_file(CorpusDir() / "jxr/testcard_rgb8.jxr", dir / "in.jxr");
  // The reverse of the last case above: here the output is the link and the input the real file.
  // Writing through the link would destroy the input, while replacing the link itself is harmless,
  // so this run must succeed.
  fs::create_symlink("in.jxr", dir / "out.png");
  const std::vector<uint8_t> before = ReadFileBytes(dir / "in.jxr");
  const Outcome outcome =
      RunThumbnailer({"-s", "64", (dir / "in.jxr").string(), (dir / "out.png").string()}, dir.path());
  EXPECT_EQ(outcome.exitCode, 0) << outcome.said;
  EXPECT_FALSE(fs::is_symlink(dir / "out.png"));
  EXPECT_TRUE(ReadFileBytes(dir / "in.jxr") == before) << "the input changed";
}

TEST(ThumbnailerOutput, AMissingFolderIsBlamedOnTheOutput) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const TempDir dir;
  const fs::path input = CorpusDir() / "jxr/testcard_rgb8.jxr";
  const fs::path output = dir / "no" / "such" / "out.png";
  const Outcome outcome = RunThumbnailer({"-s", "64", input.string(), output.string()}, dir.path());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_THAT(outcome.said, HasSubstr(output.string() + ": no thumbnail: its folder " +
                                      (dir / "no" / "such").string() + " does not exist"));
  // The input lies in the corpus, outside the output's folder, so its path could appear only if
  // the message blamed it.
  EXPECT_THAT(outcome.said, Not(HasSubstr(input.string())));
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// In a child with a mount namespace of its own: a small tmpfs, filled.
enum : int { kToldFull = 0, kNoMount = 77, kNotFull = 78, kOtherMessage = 79 };

// Returns a code instead of using gtest checks, since a failure recorded in this forked child
// would never reach the parent. The mounts are made private before the tmpfs goes on, so it does
// not spread to the system's own namespace, and it vanishes with the last process in this one.
int ThumbnailOntoAFullDisk(const fs::path& work) {
  const fs::path disk = work / "disk";
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    return kNoMount;
  const int fd = open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<char> block(4096, 'f');
  // Sixteen blocks of 4096 bytes fill the 64k, and the next write fails.
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  // Read before close, which may change errno.
  const bool full = errno == ENOSPC;
  if (fd >= 0) close(fd);
  if (!full) return kNotFull;
  const fs::path output = disk / "out.png";
  // The thumbnailer inherits this namespace and so sees the full tmpfs, while its message goes to
  // work, which still has room.
  const Outcome outcome =
      RunThumbnailer({"-s", "256", (CorpusDir() / "jxr/testcard_rgb8.jxr").string(), output.string()}, work);
  // The whole text is compared, so a second message or a mention of the input fails too.
  if (outcome.exitCode != 1 ||
      outcome.said != "vexmora-thumbnailer: " + output.string() + ": no thumbnail: the disk is full\n")
    return kOtherMessage;
  return kToldFull;
}

TEST(ThumbnailerOutput, AFullDiskIsBlamedOnTheOutput) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const TempDir work;
  // The mount point must exist before the child mounts over it.
  fs::create_directory(work / "disk");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit keeps the child from running the rest of the tests or the destructor of work, which the
  // parent still uses.
  if (child == 0) _exit(ThumbnailOntoAFullDisk(work.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "this system does not let the test mount a tmpfs";
  EXPECT_EQ(WEXITSTATUS(status), kToldFull) << "78: the disk was not full; 79: another exit or message";
}

}  // namespace
}  // namespace vexmora::test
