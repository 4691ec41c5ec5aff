// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Whatever the decoding helper does (crash, hang, garbage, run out of
// memory, be missing), CopyPixels answers a failure code and no child is
// left behind.

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "imaging/codec_kit/helper/idle_helpers.h"
#include "imaging/codecs/jxr/helper/jxr_decode_protocol.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "tests/imaging/codecs/jxr/jxr_reference.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace protocol = jxr::protocol;
using jxr::GetJxrHelperSettings;
using jxr::JxrHelperSettings;
using jxr::SetJxrHelperSettings;

// Runs the JXR decoder against the real helper and against shell scripts that take its place, and
// compares the HRESULT that comes back. The helper program and its time and memory limits are
// process-wide settings: the fixture saves them, UseScript or a test replaces them, CopyAll
// decodes a file through whatever is set, and TearDown restores them before it checks for leftover
// children. Wire and Append build the byte stream a helper would write, a header and then frames,
// from the protocol's own structs. Some tests bypass the decoder and call the helper program, its
// lookup or JxrDecodeProcess directly.
constexpr HRESULT kTimedOut = HresultFromWin32(1460);

// tile16.jxr is 61 x 308, 48bppRGB.
constexpr UINT kWidth = 61, kHeight = 308, kRowBytes = 61 * 6;

class JxrHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
    saved_ = GetJxrHelperSettings();
  }
  void TearDown() override {
    SetJxrHelperSettings(saved_);
    // Every helper was reaped.
    EndIdleHelpers();
    // waitpid gives -1 here when no child is left; a running one would give 0 and an unreaped one
    // its pid. Idle helpers are children too, so they are ended first.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }

  // A stand-in helper: a shell script.
  void UseScript(const std::string& body, int timeoutMs = 30000, int msPerMegapixel = 1000) {
    const auto path = dir_ / "helper.sh";
    WriteFileBytes(path, std::vector<uint8_t>(body.begin(), body.end()));
    chmod(path.c_str(), 0700);
    // Starts from saved_, so a second call in one test does not inherit what the first one set.
    // The script's path is reused as well: only the last script counts.
    JxrHelperSettings settings = saved_;
    settings.program = path.string();
    settings.timeoutMs = timeoutMs;
    settings.msPerMegapixel = msPerMegapixel;
    SetJxrHelperSettings(settings);
  }
  // A stand-in that writes these bytes and exits.
  void UseOutput(const std::vector<uint8_t>& bytes) {
    WriteFileBytes(dir_ / "frames.bin", bytes);
    UseScript("#!/bin/sh\nexec cat '" + (dir_ / "frames.bin").string() + "'\n");
  }

  HRESULT CopyAll(const char* file = "jxr/tile16.jxr") {
    ComPtr<IWICBitmapFrameDecode> frame;
    if (HRESULT hr = OpenJxrFrame(ReadFileBytes(CorpusDir() / file), &frame); FAILED(hr)) return hr;
    UINT width = 0, height = 0;
    frame->GetSize(&width, &height);
    const UINT stride = width * 8;
    std::vector<uint8_t> pixels(size_t{stride} * height);
    return frame->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data());
  }

  TempDir dir_;
  JxrHelperSettings saved_;
};

template <class T>
void Append(std::vector<uint8_t>* bytes, const T& value) {
  // Copies the struct as it lies in memory, in this machine's byte order, which is also how the
  // tests read frames back from the real helper. T must be trivially copyable.
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes->insert(bytes->end(), p, p + sizeof(T));
}

std::vector<uint8_t> Wire(protocol::Header header, std::vector<protocol::Frame> frames) {
  std::vector<uint8_t> bytes;
  Append(&bytes, header);
  for (const protocol::Frame& frame : frames) {
    Append(&bytes, frame);
    // A band is followed by its rows, 16 of them being 5856 bytes. A row count above kBandRows
    // gets no rows, so that the case claiming 2^30 of them does not allocate some 393 GB here.
    if (frame.tag == protocol::kBand && frame.rowCount <= protocol::kBandRows)
      bytes.resize(bytes.size() + size_t{frame.rowCount} * kRowBytes, 0x5a);
  }
  return bytes;
}

constexpr protocol::Header kGoodHeader{protocol::kMagic, protocol::kVersion, kWidth, kHeight, kRowBytes};

TEST_F(JxrHelper, TheRealHelperDecodes) { EXPECT_EQ(CopyAll(), S_OK); }

// The build tree keeps the helper beside the programs, an install in
// libexec/vexmora/; a file that cannot be run does not count as found.
// Files in a row go to one helper, and decode as they would in a helper
// of their own; a file left unread ends its helper, and the next file gets
// a new one.
TEST_F(JxrHelper, OneHelperServesFilesInARow) {
  const char* files[] = {"jxr/tile16.jxr", "jxr/seagull.wdp", "jxr/testcard_gray8.jxr", "jxr/tile16.jxr"};
  std::vector<std::vector<uint8_t>> alone;
  for (const char* file : files) {
    std::vector<Image> frames;
    ASSERT_EQ(DecodeImages(CreateJxrDecoder, ReadFileBytes(CorpusDir() / file), &frames), S_OK) << file;
    alone.push_back(frames[0].pixels);
    // Ends the helper after each file, so that the next decodes in a fresh one and the pixels kept
    // owe nothing to a shared helper.
    EndIdleHelpers();
  }
  const auto log = dir_ / "started.txt";
  // Each start of the program adds one empty line to the log before exec turns the shell into the
  // real helper, so newlines count helpers, not files.
  UseScript("#!/bin/sh\necho >> '" + log.string() + "'\nexec '" + jxr::JxrHelperPath().string() +
            "' \"$@\"\n");
  const auto started = [&] {
    std::ifstream in(log);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    std::vector<Image> frames;
    ASSERT_EQ(DecodeImages(CreateJxrDecoder, ReadFileBytes(CorpusDir() / files[i]), &frames), S_OK);
    EXPECT_TRUE(frames[0].pixels == alone[i]) << files[i];
  }
  EXPECT_EQ(started(), 1);

  {
    // The first helper is still idle and takes this file. One row is read and the frame is
    // released at the end of the block with rows still pending, which ends that helper, so CopyAll
    // has to start the second.
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(OpenJxrFrame(ReadFileBytes(CorpusDir() / "jxr/seagull.wdp"), &frame), S_OK);
    std::vector<BYTE> row(1000 * 3);
    const WICRect first{0, 0, 1000, 1};
    ASSERT_EQ(frame->CopyPixels(&first, 3000, 3000, row.data()), S_OK);
  }
  EXPECT_EQ(CopyAll(), S_OK);
  EXPECT_EQ(started(), 2);
}

// The helper decodes at libjxr's scales, each side rounded up, and refuses
// any other scale (one that only wraps around to a good one too) before it
// reads the file.
TEST_F(JxrHelper, DecodesAtLibjxrsScalesOnly) {
  struct Case {
    const char* scale;
    UINT divisor;  // 0: refused
  };
  const auto out = dir_ / "out.bin";
  // 4294967298 is 2^32 + 2 and would pass as 2 if it were cut to 32 bits.
  for (const Case& c : {Case{"1", 1}, Case{"2", 2}, Case{"4", 4}, Case{"8", 8}, Case{"16", 16}, Case{"0", 0},
                        Case{"3", 0}, Case{"32", 0}, Case{"4294967298", 0}}) {
    SCOPED_TRACE(c.scale);
    const std::string command = "'" + jxr::JxrHelperPath().string() + "' --orientation 0 --scale " + c.scale +
                                " 3<'" + (CorpusDir() / "jxr/tile16.jxr").string() + "' >'" + out.string() +
                                "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    if (c.divisor == 0) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      protocol::Frame failed;
      // A refusal is one failure frame and nothing else: no header comes before it.
      ASSERT_EQ(bytes.size(), sizeof(failed));
      std::memcpy(&failed, bytes.data(), sizeof(failed));
      EXPECT_EQ(failed.tag, protocol::kFailed);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    protocol::Header header;
    ASSERT_GE(bytes.size(), sizeof(header));
    std::memcpy(&header, bytes.data(), sizeof(header));
    // 61 x 308 at divisor 2 is 31 x 154, and at 16 it is 4 x 20: (61 + 15) / 16 = 4 and (308 + 15)
    // / 16 = 20.
    EXPECT_EQ(header.width, (kWidth + c.divisor - 1) / c.divisor);
    EXPECT_EQ(header.height, (kHeight + c.divisor - 1) / c.divisor);
  }
}

TEST(FindJxrHelper, LooksBesideTheProgramThenInLibexec) {
  TempDir prefix;
  const auto bin = prefix / "bin";
  const auto installed = prefix.path() / "libexec/vexmora" / protocol::kHelperName;
  std::filesystem::create_directories(bin);
  // Nothing exists at either place yet: the libexec path is returned even so.
  EXPECT_EQ(jxr::FindJxrHelper(bin).lexically_normal(), installed);

  WriteFileBytes(bin / protocol::kHelperName, {'#', '!'});
  chmod((bin / protocol::kHelperName).c_str(), 0600);
  EXPECT_EQ(jxr::FindJxrHelper(bin).lexically_normal(), installed);
  chmod((bin / protocol::kHelperName).c_str(), 0700);
  EXPECT_EQ(jxr::FindJxrHelper(bin), bin / protocol::kHelperName);
}

TEST_F(JxrHelper, AMissingHelperIsAFailureCodeAndSaysWhereItWasLookedFor) {
  JxrHelperSettings settings = saved_;
  settings.program = (dir_ / "no-such-helper").string();
  SetJxrHelperSettings(settings);
  EXPECT_EQ(CopyAll(), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(JxrDecodeHelperPath(), settings.program);
}

TEST_F(JxrHelper, AHelperThatCrashesIsABadImage) {
  UseScript("#!/bin/sh\nkill -SEGV $$\n");
  EXPECT_EQ(CopyAll(), WINCODEC_ERR_BADIMAGE);
}

TEST_F(JxrHelper, AHelperThatHangsIsKilledByTheWatchdog) {
  UseScript("#!/bin/sh\nexec sleep 60\n", 200);
  EXPECT_EQ(CopyAll(), kTimedOut);
}

TEST_F(JxrHelper, AHelperThatStallsMidwayIsKilledByTheWatchdog) {
  WriteFileBytes(dir_ / "frames.bin", Wire(kGoodHeader, {{protocol::kBand, 0, 16, 0}}));
  UseScript("#!/bin/sh\ncat '" + (dir_ / "frames.bin").string() + "'\nexec sleep 60\n", 200);
  EXPECT_EQ(CopyAll(), kTimedOut);
}

// The header, then count frames saying how many rows are decoded (each
// sent after a pause of 20 ms), then every band and the end.
std::string WorkingScript(const TempDir& dir, const std::vector<UINT>& decoded) {
  std::vector<uint8_t> header;
  Append(&header, kGoodHeader);
  std::vector<protocol::Frame> bands;
  // 308 rows make 19 bands of 16 and a last one of 4, from row 304.
  for (UINT y = 0; y < kHeight; y += 16) bands.push_back({protocol::kBand, y, std::min(16u, kHeight - y), 0});
  bands.push_back({protocol::kDone, 0, 0, 0});
  // Wire starts with a header, which is cut off here because the script sends header.bin before
  // its reports.
  std::vector<uint8_t> rest = Wire(kGoodHeader, bands);
  rest.erase(rest.begin(), rest.begin() + sizeof(protocol::Header));
  WriteFileBytes(dir / "header.bin", header);
  WriteFileBytes(dir / "rest.bin", rest);
  const std::string d = dir.path().string();
  std::string script = "#!/bin/sh\ncat '" + d + "/header.bin'\n";
  for (size_t i = 0; i < decoded.size(); ++i) {
    std::vector<uint8_t> working;
    // The second field of a kWorking frame is the total of rows decoded so far, not the number
    // added since the last report.
    Append(&working, protocol::Frame{protocol::kWorking, decoded[i], 0, 0});
    const std::string name = "working" + std::to_string(i) + ".bin";
    WriteFileBytes(dir / name, working);
    script += "sleep 0.02; cat '" + d + "/" + name + "'\n";
  }
  return script + "exec cat '" + d + "/rest.bin'\n";
}

std::vector<UINT> Rows(UINT count, UINT step) {
  std::vector<UINT> rows;
  for (UINT i = 1; i <= count; ++i) rows.push_back(i * step);
  return rows;
}

// The watchdog waits for more rows decoded, not for the whole image; it is
// not held off by a helper that says it works without getting further, nor
// past a ceiling set by the image's size, however steadily rows come.
struct WatchdogCase {
  const char* name;
  std::vector<UINT> decoded;  // 30 reports, 20 ms apart: 600 ms in all
  int msPerMegapixel;
  HRESULT expected;
};

class JxrWatchdog : public JxrHelper, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(JxrWatchdog, BoundsTheWholeDecode) {
  const WatchdogCase& c = GetParam();
  // The timeout of 400 ms is shorter than the 600 ms of reports, so S_OK is possible only if new
  // rows extend the wait. Rows(30, 10) climbs to 300, inside the image's 308; Rows(30, 100) passes
  // it at the fourth report with 400.
  UseScript(WorkingScript(dir_, c.decoded), 400, c.msPerMegapixel);
  EXPECT_EQ(CopyAll(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Progress, JxrWatchdog,
                         ::testing::Values(WatchdogCase{"rows_keep_coming", Rows(30, 10), 1000, S_OK},
                                           WatchdogCase{"working_without_rows", std::vector<UINT>(30, 10),
                                                        1000, kTimedOut},
                                           WatchdogCase{"past_the_ceiling", Rows(30, 10), 0, kTimedOut},
                                           WatchdogCase{"more_rows_than_the_image", Rows(30, 100), 1000,
                                                        WINCODEC_ERR_BADSTREAMDATA}),
                         [](const auto& info) { return std::string(info.param.name); });

// A process still running, rather than gone or a zombie nobody reaped yet.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  // The stat line starts with pid, name and state, split at blanks, which works for sleep, whose
  // name has none. A process that is gone has no such file; the reads fail and the answer is
  // false.
  return stat >> pidText >> name >> state && state != "Z";
}

TEST_F(JxrHelper, TheWatchdogKillsWhatTheHelperStarted) {
  const auto pidFile = dir_ / "child.pid";
  // The background sleep is a child of the script, so killing the script's process alone would
  // leave it running.
  UseScript("#!/bin/sh\nsleep 60 &\necho $! > '" + pidFile.string() + "'\nexec sleep 60\n", 300);
  EXPECT_EQ(CopyAll(), kTimedOut);
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  ASSERT_GT(child, 0);
  // The sleep is not our own child, so waitpid cannot tell when it is gone: it is polled for up to
  // 100 times 10 ms.
  for (int i = 0; i < 100 && Running(child); ++i) usleep(10000);
  EXPECT_FALSE(Running(child));
}

// A turned image is held whole in the helper: within the memory budget,
// which is all its address space grows by, whatever the file claims.
TEST_F(JxrHelper, ATurnedImageIsHeldWithinTheBudget) {
  const auto argsFile = dir_ / "args.txt";
  // The script only records its arguments, one line a start, and writes no frames, so even an
  // accepted start ends in failure.
  UseScript("#!/bin/sh\necho \"$@\" >> '" + argsFile.string() + "'\n");
  // The budget is exactly the whole image: 366 * 308 = 112728 bytes. One row more is refused
  // outright, while the full height just fits.
  ScopedLimits limits(WithMemoryBudget(uint64_t{kRowBytes} * kHeight));
  const int fd = open((CorpusDir() / "jxr/tile16.jxr").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::unique_ptr<jxr::JxrDecodeProcess> process;
  const auto start = [&](UINT height) {
    return jxr::JxrDecodeProcess::Start({fd, jxr::kRotateClockwise, 1, kWidth, height, kRowBytes}, &process);
  };
  EXPECT_EQ(start(kHeight + 1), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  EXPECT_FALSE(std::filesystem::exists(argsFile));  // refused before the helper started
  EXPECT_TRUE(FAILED(start(kHeight)));
  EXPECT_TRUE(FAILED(start(kHeight / 2)));
  close(fd);
  std::ifstream args(argsFile);
  std::string first, second;
  ASSERT_TRUE(std::getline(args, first) && std::getline(args, second));
  // The limit passed comes from the budget, not from the height, so starts with 308 and 154 rows
  // get the same arguments.
  EXPECT_EQ(first, second);
  EXPECT_NE(first.find("--memory " + std::to_string(saved_.memoryBytes + uint64_t{kRowBytes} * kHeight)),
            std::string::npos)
      << first;
}

struct WireCase {
  const char* name;
  std::vector<uint8_t> bytes;
  HRESULT expected;
};

// The codes follow a pattern: output that contradicts the protocol or the file is
// WINCODEC_ERR_BADSTREAMDATA, while output that stops short, or a failure frame with code -1, is
// WINCODEC_ERR_BADIMAGE. Each wrong header differs from kGoodHeader in a single field, so that
// field alone must cause the rejection.
std::vector<WireCase> WireCases() {
  protocol::Header wrongWidth = kGoodHeader;
  wrongWidth.width = kWidth + 1;
  protocol::Header wrongMagic = kGoodHeader;
  wrongMagic.magic = 0x12345678;
  protocol::Header wrongRowBytes = kGoodHeader;
  wrongRowBytes.rowBytes = kRowBytes * 2;
  const std::string text = "this is not the protocol at all, only some text";
  return {
      {"garbage", std::vector<uint8_t>(text.begin(), text.end()), WINCODEC_ERR_BADSTREAMDATA},
      {"nothing", {}, WINCODEC_ERR_BADIMAGE},
      {"wrong_magic", Wire(wrongMagic, {}), WINCODEC_ERR_BADSTREAMDATA},
      {"wrong_width", Wire(wrongWidth, {}), WINCODEC_ERR_BADSTREAMDATA},
      {"wrong_row_bytes", Wire(wrongRowBytes, {}), WINCODEC_ERR_BADSTREAMDATA},
      {"band_out_of_order", Wire(kGoodHeader, {{protocol::kBand, 16, 16, 0}}), WINCODEC_ERR_BADSTREAMDATA},
      {"empty_band", Wire(kGoodHeader, {{protocol::kBand, 0, 0, 0}}), WINCODEC_ERR_BADSTREAMDATA},
      {"oversized_band", Wire(kGoodHeader, {{protocol::kBand, 0, 1u << 30, 0}}), WINCODEC_ERR_BADSTREAMDATA},
      {"band_cut_short",
       [] {
         auto bytes = Wire(kGoodHeader, {{protocol::kBand, 0, 16, 0}});
         bytes.resize(bytes.size() - 10);
         return bytes;
       }(),
       WINCODEC_ERR_BADIMAGE},
      {"done_too_early", Wire(kGoodHeader, {{protocol::kBand, 0, 16, 0}, {protocol::kDone, 0, 0, 0}}),
       WINCODEC_ERR_BADSTREAMDATA},
      {"unknown_frame", Wire(kGoodHeader, {{0x11111111, 0, 0, 0}}), WINCODEC_ERR_BADSTREAMDATA},
      {"failure_reported", Wire(kGoodHeader, {{protocol::kFailed, 0, 0, -1}}), WINCODEC_ERR_BADIMAGE},
      {"out_of_memory_reported",
       [] {
         std::vector<uint8_t> bytes;
         // Sent without a header: a failure frame is accepted in its place. The code -101 becomes
         // E_OUTOFMEMORY, where -1 is only a bad image.
         Append(&bytes, protocol::Frame{protocol::kFailed, 0, 0, -101});
         return bytes;
       }(),
       E_OUTOFMEMORY},
  };
}

TEST_F(JxrHelper, WhatTheHelperWritesIsChecked) {
  for (const WireCase& c : WireCases()) {
    SCOPED_TRACE(c.name);
    UseOutput(c.bytes);
    EXPECT_EQ(CopyAll(), c.expected);
  }
}

TEST_F(JxrHelper, AHelperOutOfMemoryFailsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized helper runs without its memory limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitized helper runs without its memory limit";
#endif
#endif
  JxrHelperSettings settings = saved_;
  settings.memoryBytes = 1u << 20;  // less than the process already holds
  SetJxrHelperSettings(settings);
  // Which failure code comes back is left open; TearDown then checks that no child is left.
  EXPECT_TRUE(FAILED(CopyAll("jxr/seagull.wdp")));
}

}  // namespace
}  // namespace vexmora::test
