// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <thread>

#include "app/batch_naming.h"
#include "app/conversion_defaults.h"
#include "cli/formats.h"
#include "imaging/io/utf8.h"

namespace vexmora::cli {
namespace {

std::optional<float> ParsePreset(const std::string& text) {
  for (const QualityPreset& preset : kQualityPresets) {
    if (text == preset.caption) return preset.quality;
  }
  return std::nullopt;
}

// "35dB 38dB ... 56dB"
std::string PresetCaptions() {
  std::string captions;
  for (const QualityPreset& preset : kQualityPresets) {
    if (!captions.empty()) captions += ' ';
    captions += preset.caption;
  }
  return captions;
}

// An extension of a format we write, without its dot, in any case; lowered.
std::optional<std::wstring> ParseTarget(const std::string& text) {
  if (text.find('.') != std::string::npos) return std::nullopt;
  const std::wstring extension = LoweredExtension(Utf8ToWide(text));  // no '.': the whole text
  if (!TargetCodec(extension)) return std::nullopt;
  return extension;
}

std::optional<unsigned> ParseJobs(const std::string& text) {
  unsigned jobs = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (ec != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 1024) return std::nullopt;
  return jobs;
}

}  // namespace

std::optional<float> ParseQuality(const std::string& text, std::string& error) {
  float quality = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), quality);
  if (text.empty() || end != text.data() + text.size() || ec == std::errc::invalid_argument) {
    error = "Enter a number.";
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range || !(quality >= kMinQuality && quality <= kMaxQuality)) {
    char message[64];
    std::snprintf(message, sizeof message, "Enter a number between %.*g and %.*g.", 6, kMinQuality, 6,
                  kMaxQuality);
    error = message;
    return std::nullopt;
  }
  return quality;
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  enum : int { kNoClobber = 256, kDryRun, kHelp, kVersion, kLossless };
  static const option kLong[] = {{"quality", required_argument, nullptr, 'q'},
                                 {"preset", required_argument, nullptr, 'p'},
                                 {"to", required_argument, nullptr, 't'},
                                 {"lossless", no_argument, nullptr, kLossless},
                                 {"output-dir", required_argument, nullptr, 'o'},
                                 {"no-clobber", no_argument, nullptr, kNoClobber},
                                 {"recursive", no_argument, nullptr, 'r'},
                                 {"jobs", required_argument, nullptr, 'j'},
                                 {"dry-run", no_argument, nullptr, kDryRun},
                                 {"quiet", no_argument, nullptr, 's'},
                                 {"help", no_argument, nullptr, kHelp},
                                 {"version", no_argument, nullptr, kVersion},
                                 {nullptr, 0, nullptr, 0}};

  ParsedCommandLine parsed;
  Options& options = parsed.options;
  options.jobs = std::max(1u, std::thread::hardware_concurrency());
  auto fail = [&](std::string message) {
    if (parsed.error.empty()) parsed.error = std::move(message);
  };

  optind = 0;  // also resets getopt's state between calls
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":q:p:t:o:rj:s", kLong, nullptr)) != -1) {
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case 'q':
      case 'p': {
        std::string error;
        const std::optional<float> quality = c == 'q' ? ParseQuality(value, error) : ParsePreset(value);
        if (!quality) {
          fail(c == 'q' ? "--quality " + value + ": " + error
                        : "--preset " + value + ": not one of " + PresetCaptions());
        } else {
          options.quality = *quality;
        }
        break;
      }
      case 't':
        if (const auto target = ParseTarget(value)) {
          options.target = target;
        } else {
          fail("--to " + value + ": not a format we write (" + TargetFormatList() + ")");
        }
        break;
      case kLossless:
        options.lossless = true;
        break;
      case 'o':
        if (value.empty()) fail("--output-dir needs a folder");
        options.outputDir = value;
        break;
      case kNoClobber:
        options.noClobber = true;
        break;
      case 'r':
        options.recursive = true;
        break;
      case 'j':
        if (const auto jobs = ParseJobs(value)) {
          options.jobs = *jobs;
        } else {
          fail("--jobs " + value + ": not a number from 1 to 1024");
        }
        break;
      case kDryRun:
        options.dryRun = true;
        break;
      case 's':
        options.quiet = true;
        break;
      case kHelp:
        parsed.help = true;
        break;
      case kVersion:
        parsed.version = true;
        break;
      case ':':
        fail(std::string("option ") + argv[optind - 1] + " needs a value");
        break;
      default:
        fail(std::string("unknown option ") + argv[optind - 1]);
        break;
    }
  }
  for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
  if (!parsed.help && !parsed.version && options.inputs.empty()) fail("no input file or folder given");
  return parsed;
}

std::string HelpText() {
  return "Usage: vexmora-convert [OPTIONS] FILE|FOLDER...\n"
         "Convert TIFF and BMP images to HD Photo (JPEG XR), and HD Photo to TIFF.\n"
         "\n"
         "By default photo.tif and photo.bmp become photo-40.hdp at quality 0.40,\n"
         "photo.hdp becomes photo.tif; other images fail (convert them with --to), and\n"
         "files not named as images are skipped. Each output lies beside its input and\n"
         "replaces a file of that name.\n"
         "\n"
         "  -q, --quality Q       image quality from 0.01 to 1.00 (default 0.40)\n"
         "  -p, --preset P        a preset quality: " +
         PresetCaptions() +
         "\n"
         "  -t, --to FORMAT       write FORMAT from any image; FORMAT is an extension of\n"
         "                        " +
         TargetFormatList() +
         "\n"
         "      --lossless        encode losslessly where the format can\n"
         "  -o, --output-dir DIR  write outputs into DIR (created if missing)\n"
         "      --no-clobber      leave an existing output alone (counted as skipped)\n"
         "  -r, --recursive       convert the files inside folders, at any depth\n"
         "  -j, --jobs N          convert N files at once (default: the number of cores)\n"
         "      --dry-run         print each input and its output, touch nothing\n"
         "  -s, --quiet           no progress and no summary; failures are still reported\n"
         "      --help            show this help\n"
         "      --version         show the version\n"
         "\n"
         "Images are read from " +
         ImageFormatList() +
         ".\n"
         "Exit status: 0 when every convertible file was converted, 1 when any failed,\n"
         "2 for a usage error.\n";
}

}  // namespace vexmora::cli
