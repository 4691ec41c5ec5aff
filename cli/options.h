// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The command line of vexmora-convert.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexmora::cli {

struct Options {
  float quality = 0.4f;
  bool lossless = false;
  std::optional<std::wstring> target;  // "hdp", "tif", ...; the dialog's rule when absent
  std::optional<std::filesystem::path> outputDir;
  bool noClobber = false;
  bool recursive = false;
  bool dryRun = false;
  bool quiet = false;
  unsigned jobs = 1;
  std::vector<std::string> inputs;
};

struct ParsedCommandLine {
  Options options;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, empty when there is none
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The quality as the dialog checks it: "Enter a number." or "Enter a number
// between 0.01 and 1." for a bad value.
std::optional<float> ParseQuality(const std::string& text, std::string& error);

std::string HelpText();

}  // namespace vexmora::cli
