// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The command line of vexmora-convert.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversion/conversion_defaults.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/hdr_adapter.h"

namespace vexmora::cli {

struct Options {
  float quality = kDefaultQuality;
  bool lossless = false;
  std::optional<std::wstring> target;  // "hdp", "tif", ...; the dialog's rule when absent
  std::optional<std::filesystem::path> outputDir;
  std::optional<std::filesystem::path> outputFile;  // the one input's output
  // Of a multi-page input: only this page (from 1), or each page to a file of its own.
  std::optional<unsigned> page;
  bool eachPage = false;
  bool noClobber = false;
  bool recursive = false;
  bool dryRun = false;
  bool quiet = false;
  bool verbose = false;
  bool stripMetadata = false;  // EXIF, GPS, XMP, IPTC and the descriptive tags go
  bool noGps = false;          // only the GPS position goes
  HdrOptions hdr;
  TiffCompressionMethod tiffCompression = TiffCompressionDefault;  // Deflate
  unsigned jobs = 1;
  std::vector<std::string> inputs;
  std::optional<std::string> filesFrom;   // a file of input names, "-" for standard input
  std::optional<std::string> failedList;  // where the failed inputs' names go, for a rerun
  bool nulSeparated = false;              // names in those two end in NUL, not newline
};

struct ParsedCommandLine {
  Options options;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, empty when there is none
};

// GNU style: options and names in any order, "--" ends the options, short
// options bundle (-rj4), long ones take "=VALUE" or the next argument and may
// be shortened while they stay unambiguous. The first error ends the parse,
// and so does --help or --version.
ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The quality as the dialog checks it: "Enter a number." or "Enter a number
// between 0.01 and 1." for a bad value.
std::optional<float> ParseQuality(const std::string& text, std::string& error);

std::string HelpText();
std::string VersionText();

}  // namespace vexmora::cli
