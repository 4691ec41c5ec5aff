// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-thumbnailer as the desktop runs it: the entry's Exec line with its
// fields filled in, exit status 0 and a PNG, or 1 and nothing, or 2 for a
// command line it does not take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Builds thumbnailer command lines, runs them through RunCommand and checks the exit code, the
// message and the output file. EntryCommand takes the arguments from the installed entry's Exec
// line, so the preview tests also exercise that line, while the refusal test writes its own
// arguments. RunThumbnailer puts the built binary in place of the first word, and ExitCode turns
// the wait status into a number, -1 if a signal ended the run. Tests that need images skip without
// the corpus.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The entry's Exec line, split into words, with %s, %i and %o filled in.
std::vector<std::string> EntryCommand(const std::string& size, const fs::path& input,
                                      const fs::path& output) {
  std::ifstream entry(VEXMORA_THUMBNAILER_ENTRY);
  std::string line;
  // Stops with the Exec line still in line. TryExec= does not match, since the test is on the
  // start of the line.
  while (std::getline(entry, line) && !line.starts_with("Exec=")) {
  }
  // Skips the five characters of "Exec=".
  std::istringstream words(line.substr(5));
  std::vector<std::string> command;
  // The fields are filled in after the split, so a path with spaces stays one argument. A field is
  // replaced only where it is a whole word.
  for (std::string word; words >> word;) {
    if (word == "%s") word = size;
    if (word == "%i") word = input.string();
    if (word == "%o") word = output.string();
    command.push_back(word);
  }
  return command;
}

// Runs the command with the built thumbnailer for its first word.
int RunThumbnailer(std::vector<std::string> command, std::string* said = nullptr) {
  std::string line = Quoted(VEXMORA_THUMBNAILER_PATH);
  // Starts at 1: the first word is dropped, whatever it is, which is why the refusal test can pass
  // a mere "t". Quoting each argument keeps it one word in the joined line.
  for (size_t i = 1; i < command.size(); ++i) line += " " + Quoted(command[i]);
  return ExitCode(RunCommand(line, said));
}

TEST(ThumbnailerEntry, RunsTheThumbnailerForTheHdPhotoTypes) {
  std::ifstream entry(VEXMORA_THUMBNAILER_ENTRY);
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  // The newlines on both sides tie each search to a whole line, so a longer key or an extra MIME
  // type would not match.
  EXPECT_NE(text.find("\n[Thumbnailer Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nTryExec=vexmora-thumbnailer\n"), std::string::npos);
  EXPECT_NE(text.find("\nMimeType=image/vnd.ms-photo;image/jxr;\n"), std::string::npos);
  EXPECT_EQ(EntryCommand("128", "in", "out"),
            (std::vector<std::string>{"vexmora-thumbnailer", "-s", "128", "in", "out"}));
}

TEST(Thumbnailer, WritesAPreviewForEveryDecodableHdPhotoFileAndNoneForABadOne) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const TempDir dir;
  for (const ManifestRow& row : ManifestRows("")) {
    const bool hdPhoto =
        row.file.ends_with(".jxr") || row.file.ends_with(".wdp") || row.file.ends_with(".hdp");
    // A row that is neither decodable nor marked as one to reject promises no result, so there is
    // nothing to check.
    if (!hdPhoto || (!row.decodable && !row.MustReject())) continue;
    SCOPED_TRACE(row.file);
    const fs::path output = dir / (fs::path(row.file).stem().string() + ".png");
    std::string said;
    const int code = RunThumbnailer(EntryCommand("128", row.Path(), output), &said);
    if (row.decodable) {
      EXPECT_EQ(code, 0) << said;
      const std::vector<uint8_t> png = ReadFileBytes(output);
      // Stops the test here if the file is too short, before the signature is read. A PNG starts
      // with a non-ASCII byte, so the letters are at 1 to 3.
      ASSERT_GE(png.size(), 8u);
      EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    } else {
      EXPECT_EQ(code, 1);
      // The message must name the file it failed on.
      EXPECT_NE(said.find(row.Path().string()), std::string::npos) << said;
      EXPECT_FALSE(fs::exists(output));
    }
  }
}

// As tumbler runs a thumbnailer: it creates the output, keeps it open, and
// reads the result through that descriptor once the thumbnailer has ended.
TEST(Thumbnailer, WritesIntoTheOutputAHostHoldsOpen) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  struct Case {
    const char* input;
    int code;
    bool png;
  };
  const Case cases[] = {
      {"jxr/testcard_rgb8.jxr", 0, true},
      {"bad/corrupted.wdp", 1, false},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const fs::path output = dir / "held.png";
    // Stale content goes in first, so that a run that never touched the file can be told from one
    // that emptied it.
    WriteFileBytes(output, {'s', 't', 'a', 'l', 'e'});
    // Opened before the run, as the descriptor must refer to the file that was there beforehand.
    const int held = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::string said;
    EXPECT_EQ(RunThumbnailer(EntryCommand("64", CorpusDir() / c.input, output), &said), c.code) << said;
    // Ample for a preview of at most 64 by 64 pixels, which takes 16 KiB even unpacked at 4 bytes
    // a pixel.
    std::vector<uint8_t> seen(64 * 1024);
    const ssize_t n = ::pread(held, seen.data(), seen.size(), 0);
    ::close(held);
    ASSERT_GE(n, 0);
    seen.resize(static_cast<size_t>(n));
    // Had the thumbnailer renamed a new file over the name, the descriptor would still show
    // "stale" while the name showed the new bytes.
    EXPECT_EQ(seen, ReadFileBytes(output)) << "the name points at another file than the one held";
    if (c.png) {
      ASSERT_GE(seen.size(), 8u);
      EXPECT_EQ(std::string(seen.begin() + 1, seen.begin() + 4), "PNG");
    } else {
      // After a failure the host must find an empty file, neither the old bytes nor half a
      // picture.
      EXPECT_TRUE(seen.empty());
    }
    // Nothing else was made beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    fs::remove(output);
  }
}

TEST(Thumbnailer, RefusesACommandLineItDoesNotTake) {
  const TempDir dir;
  // The sizes 0 and 16385 lie just outside the accepted range, and "12x" starts with a number but
  // does not end with it. The --frobnicate row is otherwise a good command line, so only the
  // unknown option can cause its refusal.
  const std::vector<std::vector<std::string>> refused = {
      {"t"},
      {"t", "in.jxr", "out.png"},
      {"t", "-s", "0", "in.jxr", "out.png"},
      {"t", "-s", "16385", "in.jxr", "out.png"},
      {"t", "-s", "12x", "in.jxr", "out.png"},
      {"t", "-s", "128", "in.jxr"},
      {"t", "-s", "128", "a", "b", "c"},
      {"t", "-s"},
      {"t", "--frobnicate", "-s", "128", "in.jxr", "out.png"},
  };
  for (const auto& command : refused) {
    std::string said;
    // The word count is printed to help tell which row failed.
    EXPECT_EQ(RunThumbnailer(command, &said), 2) << command.size();
    EXPECT_NE(said.find("vexmora-thumbnailer: "), std::string::npos);
  }
  std::string said;
  EXPECT_EQ(RunThumbnailer({"t", "--help"}, &said), 0);
  EXPECT_NE(said.find("Usage: vexmora-thumbnailer -s SIZE INPUT OUTPUT"), std::string::npos);
  std::istringstream help(said);
  // Help must fit a terminal 80 columns wide.
  for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(RunThumbnailer({"t", "--version"}, &said), 0);
  EXPECT_NE(said.find("Licence: MIT"), std::string::npos);
}

}  // namespace
}  // namespace vexmora::test
