// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-thumbnailer -s SIZE INPUT OUTPUT: the desktop's thumbnailer for
// the images Vexmora reads. Exit status 0 when OUTPUT was written, 1 when
// INPUT gave no thumbnail (OUTPUT, where it exists, is left empty then), 2
// for a usage error.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/batch_output_rule.h"
#include "imaging/com/interfaces.h"
#include "imaging/concurrency/thread_pool.h"
#include "imaging/io/standard_descriptors.h"
#include "imaging/io/utf8.h"
#include "imaging/pixels/limits.h"
#include "thumbnailer/thumbnail.h"

namespace {

// Reads the command line, then writes one thumbnail. The loop over the arguments keeps the size as
// text and collects the file names; both are checked after the last argument. Only then is COM
// started, an imaging factory created and the work handed to WriteThumbnail, whose result decides
// the exit status. This limit is also written out in the usage text and in the size error, so the
// three must change together.
constexpr UINT kLargestSize = 16384;

// File managers run the thumbnailer on every file that arrives: none may
// hold one for long.
constexpr const char* kTimeLimitSetting = "VEXMORA_THUMBNAIL_SECONDS";
constexpr unsigned kDefaultSeconds = 5;

constexpr char kUsage[] =
    "Usage: vexmora-thumbnailer -s SIZE INPUT OUTPUT\n"
    "Writes a PNG preview of INPUT, at most SIZE pixels on its longer side, to\n"
    "OUTPUT.\n"
    "\n"
    "  -s, --size SIZE  the longer side's largest size in pixels (1 to 16384)\n"
    "  -h, --help       show this text and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "VEXMORA_THUMBNAIL_SECONDS sets its time limit (default 5 seconds).\n";

struct Arguments {
  UINT size = 0;
  std::string input;
  std::string output;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vexmora-thumbnailer: %s\nTry 'vexmora-thumbnailer --help'.\n", message.c_str());
  return 2;
}

std::optional<UINT> ParseSize(std::string_view text) {
  // Five digits are enough for 16384 and keep strtoul far from overflow; the digit check refuses
  // signs and spaces, which strtoul would accept.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const unsigned long value = std::strtoul(std::string(text).c_str(), nullptr, 10);
  if (value < 1 || value > kLargestSize) return std::nullopt;
  return static_cast<UINT>(value);
}

// The preview and its copy for the encoder stay within half the memory
// budget whatever the image's proportions; a larger size asked for is cut
// to what does (the preview is at most SIZE on its longer side anyway).
UINT SizeWithinBudget(UINT size) {
  constexpr uint64_t kBytesHeld = 2 * 4;  // two copies of 4 bytes a pixel
  const uint64_t side = static_cast<uint64_t>(
      std::sqrt(static_cast<double>(vexmora::GetImageLimits().maxMemory / 2 / kBytesHeld)));
  return static_cast<UINT>(std::max<uint64_t>(1, std::min<uint64_t>(size, side)));
}

// The message the alarm writes, made before it is armed: a signal handler
// may only write and exit.
std::string timeLimitMessage;

void OnTimeLimit(int) {
  // The output is written only once the preview is complete, and that write
  // holds this alarm off: ending here leaves the output as it was.
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, timeLimitMessage.data(), timeLimitMessage.size());
  _exit(1);
}

// Why no thumbnail could be written that the output is to blame for, or
// empty: reading never fills a disk, and a name too long is the output's
// when its own name is.
std::string OutputFault(HRESULT hr, const std::string& output) {
  if (hr == HresultFromWin32(ERROR_DISK_FULL)) return "the disk is full";
  if (hr == HresultFromWin32(ERROR_FILENAME_EXCED_RANGE) &&
      std::filesystem::path(output).filename().string().size() > NAME_MAX)
    return "its name is too long";
  return {};
}

int NoThumbnail(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "vexmora-thumbnailer: %s: no thumbnail: %s\n", file.c_str(), why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vexmora::OpenStandardDescriptors()) return 1;
  vexmora::CapAllocatorArenas();
  Arguments arguments;
  std::optional<std::string_view> sizeText;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vexmora-thumbnailer %s\nCopyright (c) The Vexmora authors\nLicence: MIT\n",
                  VEXMORA_VERSION);
      return 0;
    }
    if (arg == "-s" || arg == "--size") {
      if (i + 1 >= argc) return UsageError("option '" + std::string(arg) + "' needs a size");
      sizeText = argv[++i];
    } else if (arg.starts_with("--size=")) {
      sizeText = arg.substr(7);
    } else if (arg.starts_with("-s") && arg.size() > 2) {
      sizeText = arg.substr(2);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      files.emplace_back(arg);
    }
  }
  if (!sizeText) return UsageError("no size given (-s SIZE)");
  const std::optional<UINT> size = ParseSize(*sizeText);
  if (!size) return UsageError("size '" + std::string(*sizeText) + "' is not from 1 to 16384");
  if (files.size() != 2) return UsageError("give one INPUT and one OUTPUT");
  unsigned seconds = kDefaultSeconds;
  if (const char* text = std::getenv(kTimeLimitSetting)) {
    const std::optional<uint64_t> value = vexmora::ParseLimitSetting(text);
    if (!value || *value > 86400)
      return UsageError(std::string(kTimeLimitSetting) + "=" + text +
                        ": not a whole number of seconds from 1 to 86400");
    seconds = static_cast<unsigned>(*value);
  }
  const std::string& input = files[0];
  const std::string& output = files[1];
  // As the converter does: the output never replaces the file it is made from.
  vexmora::BatchOutputRule rule;
  rule.AddInput(input);
  if (std::string refusal = rule.Claim(input, output); !refusal.empty()) return NoThumbnail(input, refusal);
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
    return NoThumbnail(output, "its folder " + folder.string() + " does not exist");

  timeLimitMessage = "vexmora-thumbnailer: " + input +
                     ": no thumbnail: it took longer than the time limit of " + std::to_string(seconds) +
                     " s (" + kTimeLimitSetting + " sets it)\n";
  signal(SIGALRM, OnTimeLimit);
  alarm(seconds);

  CoInitialize(nullptr);
  HRESULT hr = E_FAIL;
  {
    ComPtr<IWICImagingFactory> factory;
    hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          factory.put_void());
    if (SUCCEEDED(hr))
      hr = vexmora::thumbnail::WriteThumbnail(factory.get(), vexmora::Utf8ToWide(input),
                                              SizeWithinBudget(*size), vexmora::Utf8ToWide(output));
    alarm(0);
  }
  CoUninitialize();
  if (FAILED(hr)) {
    if (std::string fault = OutputFault(hr, output); !fault.empty()) return NoThumbnail(output, fault);
    std::fprintf(stderr, "vexmora-thumbnailer: %s: no thumbnail (error 0x%08x)\n", input.c_str(),
                 static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
