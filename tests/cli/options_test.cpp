// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The converter's command line, parsed in process: what each argument list
// sets, and the first error it meets.
#include "cli/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vexmora::cli {
namespace {

using ::testing::HasSubstr;

// Runs the converter's command-line parser in process and checks what it returns for whole
// argument lists. Parse puts a program name in front and a null pointer behind, the shape main
// receives, and the count it passes leaves that null out. Its pointers go into the strings of its
// own by-value vector, so the name is inserted before any pointer is taken: a later insert could
// move the strings. Two tables drive the parser, one of lists that must parse without an error and
// one of lists that must fail; the remaining tests cover help and version, and the defaults the
// help text states.
ParsedCommandLine Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "vexmora-convert");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

struct Accepted {
  std::vector<std::string> arguments;
  // Looks only at the options its row is about, so a new option does not disturb the rows already
  // here.
  std::function<bool(const Options&)> holds;
  // Printed when the row fails, since a std::function cannot show what it checked.
  const char* what;
};

// Qualities are compared exactly, so the text 0.3 has to parse to the same float as the literal
// 0.3f. A long option may be cut short while one name still fits: --qual can only be --quality,
// whereas --qu would fit --quiet too. In -rj4, r takes no value and j takes the rest of the
// argument, 4.
TEST(Options, WhatEachArgumentListSets) {
  const Accepted rows[] = {
      {{"a.tif"},
       [](const Options& o) { return o.quality == kDefaultQuality && o.inputs.size() == 1; },
       "the default quality"},
      {{"-q", "0.75", "a.tif"},
       [](const Options& o) { return o.quality == 0.75f; },
       "a short option and its value"},
      {{"--quality=0.3", "a.tif"}, [](const Options& o) { return o.quality == 0.3f; }, "--long=value"},
      {{"--qual", "0.3", "a.tif"},
       [](const Options& o) { return o.quality == 0.3f; },
       "an unambiguous prefix"},
      {{"-p", "50dB", "a.tif"},
       [](const Options& o) { return o.quality == PresetQuality("50dB"); },
       "a preset"},
      {{"-p", "44", "a.tif"},
       [](const Options& o) { return o.quality == PresetQuality("44dB"); },
       "a preset by its number"},
      {{"--preset=53DB", "a.tif"},
       [](const Options& o) { return o.quality == PresetQuality("53dB"); },
       "a preset with dB in another case"},
      {{"--to", "wdp", "--output", "x/one.JXR", "a.tif"},
       [](const Options& o) { return o.outputFile == "x/one.JXR" && o.target == L"wdp"; },
       "--to naming the format --output names"},
      {{"-rj4", "a"}, [](const Options& o) { return o.recursive && o.jobs == 4; }, "bundled short options"},
      {{"--", "-q", "--to"},
       [](const Options& o) {
         // After -- even the names of real options are inputs, and -q does not take --to as its
         // value.
         return o.inputs == std::vector<std::string>{"-q", "--to"};
       },
       "-- ends the options"},
      {{"a.tif", "--lossless", "b.bmp"},
       [](const Options& o) {
         // Inputs keep their order on the command line, whatever options stand between them.
         return o.lossless && o.inputs == std::vector<std::string>{"a.tif", "b.bmp"};
       },
       "options between names"},
      {{"--to", "PNG", "a.tif"}, [](const Options& o) { return o.target == L"png"; }, "a format in any case"},
      {{"--output", "x/one.hdp", "a.tif"},
       [](const Options& o) { return o.outputFile == "x/one.hdp"; },
       "one output"},
      {{"-0", "--files-from", "-"},
       [](const Options& o) { return o.nulSeparated && o.filesFrom == "-"; },
       "names from standard input, without other inputs"},
      {{"a.tif"},
       [](const Options& o) { return o.tiffCompression == TiffCompressionDefault; },
       "the encoder's own compression"},
      {{"--compression", "none", "a.tif"},
       [](const Options& o) { return o.tiffCompression == TiffCompressionNone; },
       "uncompressed TIFF"},
      {{"--compression=LZW", "a.tif"},
       [](const Options& o) { return o.tiffCompression == TiffCompressionLzw; },
       "a compression in any case"},
      {{"--comp", "deflate", "a.tif"},
       [](const Options& o) { return o.tiffCompression == TiffCompressionDeflate; },
       "Deflate, asked for"},
      {{"--hdr", "--depth", "16", "a.exr"},
       [](const Options& o) { return o.hdr.keepHdr && o.hdr.depth == 16; },
       "the HDR options"},
  };
  for (const Accepted& row : rows) {
    const ParsedCommandLine parsed = Parse(row.arguments);
    // Checked along with the predicate, because a row that expects a default could hold even
    // though the parse had failed.
    EXPECT_EQ(parsed.error, "") << row.what;
    EXPECT_TRUE(row.holds(parsed.options)) << row.what;
  }
}

// The list --bogus -q abc holds two mistakes and must report the unknown option, which comes
// first. Both 1.5 and 35 are out of range, but 35 reads as a percentage, so its message suggests
// 35 / 100 = 0.35.
TEST(Options, TheFirstErrorEndsTheParse) {
  const struct {
    std::vector<std::string> arguments;
    // A part of the message is enough: the preset rows stop at 35dB, the first name listed, so
    // adding presets further on leaves them valid.
    const char* error;
  } rows[] = {
      {{"-q", "abc", "a.tif"}, "--quality abc: Enter a number."},
      {{"-q", "1.5", "a.tif"}, "--quality 1.5: Enter a number between 0.01 and 1."},
      {{"-q", "35", "a.tif"}, "--quality 35: quality is 0.01-1.00; did you mean 0.35?"},
      {{"--preset", "44dBs", "a.tif"}, "--preset 44dBs: not one of 35dB"},
      {{"--to", "png", "--output", "one.tif", "a.tif"},
       "--output one.tif and --to png name different formats; leave out --to"},
      {{"--preset", "60dB", "a.tif"}, "--preset 60dB: not one of 35dB"},
      {{"--to", "exe", "a.tif"}, "--to exe: not a format we write"},
      {{"-j", "0", "a.tif"}, "--jobs 0: not a number from 1 to 1024"},
      {{"--bogus", "-q", "abc"}, "unknown option --bogus"},
      {{"a.tif", "--quality"}, "option --quality needs a value"},
      {{"--dry-run=yes", "a.tif"}, "option --dry-run takes no value"},
      {{"--qu", "a.tif"}, "option --qu is ambiguous; it begins --quality --quiet"},
      {{"-rX", "a.tif"}, "unknown option -X in -rX"},
      {{"--output", "one.hdp", "a.tif", "b.tif"}, "--output names the output of one input file"},
      {{"--output", "one.txt", "a.tif"}, "--output one.txt: not named as a format we write"},
      {{"-0", "a.tif"}, "-0 is for the names of --files-from or --list-failed"},
      {{"--compression", "zip", "a.tif"}, "--compression zip: not one of deflate|lzw|none"},
      {{"--compression", "", "a.tif"}, "--compression : not one of deflate|lzw|none"},
      {{}, "no input file or folder given"},
  };
  for (const auto& row : rows) {
    // The expected text is repeated on failure because it is what identifies the row.
    EXPECT_THAT(Parse(row.arguments).error, HasSubstr(row.error)) << row.error;
  }
}

// Help is set although --bogus follows, so the parse stops at --help and never reaches the unknown
// option. A lone -h also gives no error, while an empty list is refused for having no input.
TEST(Options, HelpAndVersionEndTheParseWithoutAnInput) {
  EXPECT_TRUE(Parse({"--help", "--bogus"}).help);
  EXPECT_TRUE(Parse({"--vers"}).version);
  EXPECT_EQ(Parse({"-h"}).error, "");
}

// The help's defaults are read from the values the parser starts from.
TEST(Options, TheHelpStatesTheDefaultsInForce) {
  // A quality up to 1 prints as four characters, so the text takes 9 + 4 + 1 = 14 and its
  // terminating null, which fits in 16. Anything longer would be cut off by snprintf, and the
  // search would then look for the shortened text.
  char quality[16];
  std::snprintf(quality, sizeof quality, "(default %.2f)", Options{}.quality);
  EXPECT_THAT(HelpText(), HasSubstr(quality));
  EXPECT_THAT(HelpText(),
              HasSubstr("(default " + std::string(ToneMapOperatorName(Options{}.hdr.toneMap.op))));
  EXPECT_THAT(HelpText(), HasSubstr("--compression METHOD"));
  // Pins the line break and the 26 spaces of indent as well as the words, so a change to the
  // help's column layout has to be made here too.
  EXPECT_THAT(HelpText(), HasSubstr("deflate|lzw|none\n" + std::string(26, ' ') + "(default deflate)"));
}

}  // namespace
}  // namespace vexmora::cli
