// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-thumbnailer -s SIZE INPUT OUTPUT: the desktop's thumbnailer for
// the images Vexmora reads. Exit status 0 when OUTPUT was written, 1 when
// INPUT gave no thumbnail (nothing is written then), 2 for a usage error.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/com/interfaces.h"
#include "imaging/concurrency/thread_pool.h"
#include "imaging/io/utf8.h"
#include "thumbnailer/thumbnail.h"

namespace {

constexpr UINT kLargestSize = 16384;

constexpr char kUsage[] =
    "Usage: vexmora-thumbnailer -s SIZE INPUT OUTPUT\n"
    "Writes a PNG preview of INPUT, at most SIZE pixels on its longer side, to OUTPUT.\n"
    "\n"
    "  -s, --size SIZE  the longer side's largest size in pixels (1 to 16384)\n"
    "  -h, --help       show this text and exit\n"
    "      --version    show the version and exit\n";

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
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const unsigned long value = std::strtoul(std::string(text).c_str(), nullptr, 10);
  if (value < 1 || value > kLargestSize) return std::nullopt;
  return static_cast<UINT>(value);
}

}  // namespace

int main(int argc, char** argv) {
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

  CoInitialize(nullptr);
  HRESULT hr = E_FAIL;
  {
    ComPtr<IWICImagingFactory> factory;
    hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          factory.put_void());
    if (SUCCEEDED(hr))
      hr = vexmora::thumbnail::WriteThumbnail(factory.get(), vexmora::Utf8ToWide(files[0]), *size,
                                              vexmora::Utf8ToWide(files[1]));
  }
  CoUninitialize();
  if (FAILED(hr)) {
    std::fprintf(stderr, "vexmora-thumbnailer: %s: no thumbnail (error 0x%08x)\n", files[0].c_str(),
                 static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
