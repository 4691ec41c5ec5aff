// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-convert as users run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/factory.h"
#include "imaging/io/utf8.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/cli/cli_process.h"
#include "tests/support/batch_naming_cases.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The usage-error test looks for this line beside the specific message, so a user who mistypes an
// option is also told where the options are explained.
constexpr const char* kHelpHint = "Try 'vexmora-convert --help' for more information.";

// The converter in a scratch folder; what needs no image runs without the corpus.
class ConverterRun : public ::testing::Test {
 protected:
  // The converter's working folder is the scratch folder, so tests can pass short relative names
  // and expect the same names back in messages.
  ProcessResult Run(const std::vector<std::string>& arguments, bool onTerminal = false) {
    return RunConverter(arguments, dir.path(), onTerminal);
  }
  // The terminal flag stays false here because RunConverter feeds standardInput only when the
  // process is not on a terminal.
  ProcessResult RunWithInput(const std::vector<std::string>& arguments, const std::string& standardInput) {
    return RunConverter(arguments, dir.path(), false, standardInput);
  }
  // A corpus file under a name of the test's choosing, folders made as needed.
  void Place(const std::string& corpusFile, const fs::path& name) {
    // create_directories accepts a folder that is already there, so a plain name like a.tif, whose
    // parent is the scratch folder itself, needs no case of its own.
    fs::create_directories((dir / name.string()).parent_path());
    // Without overwrite_existing, copy_file would fail on a name in use;
    // ListFailedWritesTheFailuresForARerun relies on it to put a good image over a broken one.
    fs::copy_file(CorpusDir() / corpusFile, dir / name.string(), fs::copy_options::overwrite_existing);
  }
  // Every file below the folder with its bytes, by relative path.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Snapshot(const fs::path& folder) const {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // Only regular files are read. A FIFO would block the read, and folders leave no entry, so a
      // test that must show no folder was made has to ask Exists as well.
      if (entry.is_regular_file()) {
        files.emplace_back(fs::relative(entry.path(), folder).string(), ReadFileBytes(entry.path()));
      }
    }
    // Directory iteration has no fixed order. Sorting lets two snapshots be compared with ==,
    // which then covers names, number of files and contents at once.
    std::sort(files.begin(), files.end());
    return files;
  }
  // fs::exists follows links, so a link whose target is gone counts as absent.
  bool Exists(const std::string& name) const { return fs::exists(dir / name); }
  // A file that only has to exist: nothing reads it before a usage error.
  void PlaceStandIn(const std::string& name) { WriteFileBytes(dir / name, {'I', 'I', '*', 0}); }
  // One file of each kind that the default rule converts (TIFF, BMP, HD Photo), one image it does
  // not convert without --to (PNG), and one file that is no image.
  void PlaceMixedFolder() {
    Place("tiff/rgb-3c-8b.tiff", "a.tif");
    Place("bmp/rgb24.bmp", "b.bmp");
    Place("jxr/testcard_rgb8.jxr", "c.hdp");
    Place("other/basn2c16.png", "d.png");
    WriteFileBytes(dir / "notes.txt", {'h', 'i', '\n'});
  }

  // GoogleTest builds a new fixture for each test, so files do not pass between tests. Runs within
  // one test do share this folder, and a later run sees what the earlier ones wrote.
  TempDir dir;
};

// The base of tests that place corpus images. Tests of usage errors, limits, help and version
// derive from ConverterRun directly and so run without the corpus.
class Cli : public ConverterRun {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so Place is not reached with an empty
    // corpus folder.
    if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  }
};

// The dialog's naming table, through --dry-run, without the rows the
// command line cannot be given: an empty path, a quality it refuses.
// Absolute paths are placed below the scratch folder.
std::vector<NamingCase> CommandLineRows() {
  // The filter reads the first character of input, so an empty string drops out and input must not
  // be null. The bounds are floats like the field: as a double, 0.01 is slightly above 0.01f, and
  // a row at exactly 0.01f would be lost.
  std::vector<NamingCase> rows;
  std::copy_if(
      std::begin(kBatchNamingCases), std::end(kBatchNamingCases), std::back_inserter(rows),
      [](const NamingCase& row) { return *row.input && row.quality >= 0.01f && row.quality <= 1.0f; });
  return rows;
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one inherited through Cli.
class CliNaming : public Cli, public ::testing::WithParamInterface<NamingCase> {};

// The input is a single byte, not an image: the pair is expected all the same, since --dry-run
// here names the output without converting anything.
TEST_P(CliNaming, NamesOutputsAsTheDialogDoes) {
  const NamingCase& row = GetParam();
  std::string input = WideToUtf8(row.input);
  std::string output = row.output ? WideToUtf8(row.output) : "";
  // front() needs a non-empty input, which CommandLineRows ensures. The leading slash is cut
  // because joining a folder with an absolute path yields the absolute path alone: "/x/a.tif"
  // becomes "x/a.tif" below the scratch folder, and the expected output moves with it.
  if (input.front() == '/') {
    input = (dir.path() / input.substr(1)).string();
    if (!output.empty()) output = (dir.path() / output.substr(1)).string();
  }
  // A bare file name has an empty parent and needs only the scratch folder. For an input made
  // absolute above, the join leaves its parent as it is, so one expression serves both forms.
  fs::create_directories(fs::path(input).parent_path().empty() ? dir.path()
                                                               : dir.path() / fs::path(input).parent_path());
  WriteFileBytes(fs::path(input).is_absolute() ? fs::path(input) : dir / input, {'x'});
  char quality[32];
  // Nine significant digits are enough to bring any float back unchanged: 0.4f is written as
  // 0.400000006. Fewer digits could shift a quality across the point where the percentage in the
  // name rounds the other way.
  std::snprintf(quality, sizeof quality, "%.9g", row.quality);
  const ProcessResult result = Run({"--dry-run", "--quality", quality, input});
  // An image without an output fails (exit 1); the mixed-folder test says which.
  if (row.output) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  // A row whose output is null expects empty standard output: no pair is printed for it, not even
  // a partial one.
  EXPECT_EQ(result.out, row.output ? input + " -> " + output + "\n" : "");
}

INSTANTIATE_TEST_SUITE_P(DialogTable, CliNaming, ::testing::ValuesIn(CommandLineRows()),
                         [](const auto& info) { return NamingCaseName(info.param); });

// Upper-case and less common extensions join the mixed folder here, so the rule is tried on .TIFF,
// .jxr and .wdp as well as on the usual spellings.
TEST_F(Cli, ConvertsAMixedFolderTheDialogsWayAndLeavesInputsAlone) {
  PlaceMixedFolder();
  Place("tiff/rgb-3c-8b.tiff", "e.TIFF");
  Place("jxr/testcard_rgb8.jxr", "f.jxr");
  Place("jxr/seagull.wdp", "g.wdp");
  const auto before = Snapshot(dir.path());
  const ProcessResult result =
      Run({"a.tif", "b.bmp", "c.hdp", "d.png", "e.TIFF", "f.jxr", "g.wdp", "notes.txt"});
  // The PNG is an image the dialog's rule does not convert: a failure, never a silent skip.
  EXPECT_EQ(result.exitCode, 1);
  // The whole text is compared. Of the eight inputs six convert, the PNG has its own line, and
  // notes.txt shows only in the skipped count because --verbose is not given.
  EXPECT_EQ(result.err,
            "vexmora-convert: d.png: without --to only TIFF, BMP and HD Photo images are converted\n"
            "6 converted, 1 failed, 1 skipped\n")
      << "no progress when standard error is a file";
  EXPECT_EQ(result.out, "");
  // TIFF and BMP become HD Photo with the default quality 0.40 in the name as -40; HD Photo files
  // become .tif with no number.
  for (const char* output : {"a-40.hdp", "b-40.hdp", "c.tif", "e-40.hdp", "f.tif", "g.tif"})
    EXPECT_TRUE(Exists(output)) << output;
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name << " was modified";
  // Exactly six more files than before: one for each conversion, and no temporary file left
  // behind.
  EXPECT_EQ(Snapshot(dir.path()).size(), before.size() + 6);
}

// The five inputs mix three ways to fail (a damaged TIFF, text named .bmp, a missing file) with
// two good images. The good b.bmp comes after two bad ones, so an early failure must not end the
// batch.
TEST_F(Cli, AMalformedFileIsReportedAndTheOthersConverted) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  Place("bad/seek_too_large.tif", "broken.tif");
  WriteFileBytes(dir / "text.bmp", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  Place("bmp/rgb24.bmp", "b.bmp");
  const ProcessResult result = Run({"a.tif", "broken.tif", "text.bmp", "b.bmp", "missing.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("vexmora-convert: broken.tif: not an image we decode\n"));
  EXPECT_THAT(result.err, HasSubstr("vexmora-convert: text.bmp: not an image we decode\n"));
  EXPECT_THAT(result.err, HasSubstr("vexmora-convert: missing.tif: no such file\n"));
  EXPECT_THAT(result.err, HasSubstr("2 converted, 3 failed, 0 skipped\n"));
  EXPECT_TRUE(Exists("a-40.hdp"));
  EXPECT_TRUE(Exists("b-40.hdp"));
  // A file that fails must leave nothing at its output's name, where a later run or a user could
  // take it for a finished image.
  EXPECT_FALSE(Exists("broken-40.hdp"));
  EXPECT_FALSE(Exists("text-40.hdp"));
}

// The number in the name is the quality in whole percent: 0.125 gives 12.5 and is named 13. The
// presets in the table step by 5 for 3 dB, from 35dB as 15 to 56dB as 50. The dB may be left out
// or written in either case, and the value may follow -p directly.
TEST_F(Cli, QualityAndPresetNameTheOutput) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  const struct {
    std::vector<std::string> arguments;
    const char* output;
  } cases[] = {{{"-q", "0.5"}, "a-50.hdp"},       {{"--quality=0.125"}, "a-13.hdp"},
               {{"--quality", "1"}, "a-100.hdp"}, {{"--preset", "47dB"}, "a-35.hdp"},
               {{"-p", "35dB"}, "a-15.hdp"},      {{"--preset=56dB"}, "a-50.hdp"},
               {{"-p", "44"}, "a-30.hdp"},        {{"-p", "53db"}, "a-45.hdp"},
               {{"--preset=38DB"}, "a-20.hdp"},   {{"-p41Db"}, "a-25.hdp"}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("a.tif");
    const ProcessResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << c.output << ": " << result.err;
    EXPECT_TRUE(Exists(c.output)) << c.output;
  }
}

// Exit code 2 marks a command line that cannot be run, as distinct from 1, where the run took
// place and some file failed.
TEST_F(ConverterRun, UsageErrorsSayWhatIsWrongAndTouchNothing) {
  PlaceStandIn("a.tif");
  // Text that is no number at all (abc, 0.4x, empty) gets a different message from a number out of
  // range (0, -0.3, nan). Whole percentages such as 40 and 100 are answered with the fraction
  // probably meant, while 101 and 4e1 get the plain range. The row with an escape sequence expects
  // it back in printable form.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"-q", "abc", "a.tif"}, "--quality abc: Enter a number."},
      {{"-q", "", "a.tif"}, "--quality : Enter a number."},
      {{"-q", "0.4x", "a.tif"}, "--quality 0.4x: Enter a number."},
      {{"-q", "0", "a.tif"}, "--quality 0: Enter a number between 0.01 and 1."},
      {{"-q", "1.5", "a.tif"}, "--quality 1.5: Enter a number between 0.01 and 1."},
      {{"-q", "-0.3", "a.tif"}, "--quality -0.3: Enter a number between 0.01 and 1."},
      {{"-q", "nan", "a.tif"}, "--quality nan: Enter a number between 0.01 and 1."},
      {{"--preset", "60dB", "a.tif"}, "--preset 60dB: not one of"},
      {{"--to", "exe", "a.tif"}, "--to exe: not a format we write (bmp dib rle, tiff tif, hdp wdp jxr"},
      {{"--to", ".png", "a.tif"}, "--to .png: not a format we write"},
      {{"-j", "0", "a.tif"}, "--jobs 0: not a number"},
      {{"--jobs", "two", "a.tif"}, "--jobs two: not a number"},
      {{"--bogus", "a.tif"}, "unknown option --bogus"},
      {{"a.tif", "--quality"}, "option --quality needs a value"},
      {{"a.tif", "-rq"}, "option -q needs a value"},
      {{"--dry-run=yes", "a.tif"}, "option --dry-run takes no value"},
      {{"--qu", "a.tif"}, "option --qu is ambiguous; it begins --quality --quiet"},
      // A file named like a bundle of options: the message names the option, not the program.
      {{"-dash.tif"},
       "unknown option -d in -dash.tif (a file whose name begins with '-' is written "
       "./-dash.tif or after --)"},
      {{"-rX", "a.tif"}, "unknown option -X in -rX"},
      {{"--output", "one.hdp", "a.tif", "b.tif"}, "--output names the output of one input file"},
      {{"--output", "one.hdp", "-r", "a.tif"}, "--output names the output of one input file"},
      {{"--output", "one.txt", "a.tif"}, "--output one.txt: not named as a format we write"},
      {{"--output", "png", "a.tif"}, "--output png: not named as a format we write"},
      {{"--output", "one.png", "--to", "tif", "a.tif"},
       "--output one.png and --to tif name different formats; leave out --to"},
      {{"-q", "40", "a.tif"}, "--quality 40: quality is 0.01-1.00; did you mean 0.40?"},
      {{"-q", "100", "a.tif"}, "--quality 100: quality is 0.01-1.00; did you mean 1.00?"},
      {{"-q", "101", "a.tif"}, "--quality 101: Enter a number between 0.01 and 1."},
      {{"-q", "4e1", "a.tif"}, "--quality 4e1: Enter a number between 0.01 and 1."},
      {{"--preset", "4", "a.tif"}, "--preset 4: not one of"},
      {{"--preset", "44d", "a.tif"}, "--preset 44d: not one of"},
      {{"--preset", "dB", "a.tif"}, "--preset dB: not one of"},
      {{"-0", "a.tif"}, "-0 is for the names of --files-from or --list-failed"},
      {{"--files-from", "missing.txt"}, "--files-from missing.txt: No such file or directory"},
      {{"--files-from", "."}, "--files-from .: Is a directory"},
      {{"--list-failed", "no/such/folder/list", "a.tif"}, "--list-failed no/such/folder/list: No such file"},
      {{"--compression", "zstd", "a.tif"}, "--compression zstd: not one of deflate|lzw|none"},
      {{"-q", "bad\x1b[2J"}, "--quality bad\\x1b[2J: Enter a number."},
      {{}, "no input file or folder given"}};
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_THAT(result.err, HasSubstr(std::string("vexmora-convert: ") + c.message)) << c.message;
    EXPECT_THAT(result.err, HasSubstr(kHelpHint));
  }
  // The one file left is the a.tif placed at the start: none of the runs created an output, a
  // folder or a failure list.
  EXPECT_EQ(Snapshot(dir.path()).size(), 1u);
}

// The imaging layer would quietly fall back on its default limits.
TEST_F(ConverterRun, ALimitThatIsNotAPositiveNumberIsAUsageError) {
  PlaceStandIn("a.tif");
  for (const std::string name : {"VEXMORA_MAX_PIXELS", "VEXMORA_MAX_MEMORY"}) {
    // An empty value counts as a wrong setting, not as an unset one. The last value is a
    // well-formed number but too large for 64 bits, so overflow must be refused too.
    for (const char* value : {"", "abc", "0", "-5", "12x", "99999999999999999999999"}) {
      // The variable is set in the test's own process, from which the converter inherits it.
      setenv(name.c_str(), value, 1);
      const ProcessResult result = Run({"a.tif"});
      // Cleared before the checks, so that later runs in this process do not inherit the bad
      // value.
      unsetenv(name.c_str());
      EXPECT_EQ(result.exitCode, 2) << name << "=" << value;
      EXPECT_THAT(result.err,
                  HasSubstr("vexmora-convert: " + name + "=" + value + ": not a positive whole number"));
    }
  }
  EXPECT_FALSE(Exists("a-40.hdp"));
}

TEST_F(ConverterRun, HelpAndVersion) {
  // --he is a prefix of --help alone and is accepted; --qu in the usage-error table begins two
  // options and is refused.
  for (const char* help : {"--help", "-h", "--he"}) {
    const ProcessResult result = Run({help});
    EXPECT_EQ(result.exitCode, 0);
    // rfind with start 0 can only match at the beginning, so the result is 0 exactly when the text
    // starts with the usage line.
    EXPECT_EQ(result.out.rfind("Usage: vexmora-convert [OPTIONS] FILE|FOLDER...\n", 0), 0u);
    for (const char* option :
         {"--quality", "--preset", "--to", "--lossless", "--output ", "--output-dir", "--no-clobber",
          "--recursive", "--files-from", "--list-failed", "-0, --null", "--jobs", "--dry-run",
          "-v, --verbose", "--quiet", "-h, --help", "--version"}) {
      // "--output " is listed with a space after it because the bare word would also be found
      // inside --output-dir.
      EXPECT_THAT(result.out, HasSubstr(option)) << help;
    }
  }
  const ProcessResult result = Run({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("vexmora-convert ", 0), 0u);
  EXPECT_THAT(result.out, HasSubstr("\nCopyright (c) 2026 The Vexmora authors\n"));
  EXPECT_THAT(result.out, HasSubstr("\nLicence: MIT"));
}

// Wrapped for a terminal of 80 columns, every word kept: help lines that
// wrap continue in the help column, the list of formats runs on.
TEST_F(Cli, HelpFitsEightyColumns) {
  // The help text is checked twice: line by line for its width, then with its line breaks removed
  // for its wording.
  const ProcessResult result = Run({"--help"});
  std::istringstream lines(result.out);
  std::string words;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    words += line + " ";
  }
  // Reading word by word and joining with single spaces undoes the wrapping and the indentation,
  // so a phrase is found wherever the lines happen to break.
  std::istringstream all(words);
  std::string joined;
  for (std::string word; all >> word;) joined += word + " ";
  EXPECT_THAT(joined, HasSubstr("a preset quality: 35dB 38dB 41dB 44dB 47dB 50dB 53dB 56dB "));
  EXPECT_THAT(joined, HasSubstr("brighten (or darken, below 0) HDR images before mapping "));
  EXPECT_THAT(joined,
              HasSubstr("Images are read from bmp dib rle, tiff tif, hdp wdp jxr, png, jpeg jpe jpg jfif, "
                        "gif, exr, avif, jxl. "));
  // The raw text is used here because the joined one has lost the layout: "reported" has to
  // continue below the start of the help text, not at the left margin.
  EXPECT_THAT(result.out,
              HasSubstr("\n  -s, --quiet             no progress and no summary; failures are still\n"
                        "                          reported\n"));
}

// The output is opened and asked for its container, since a right name alone would not show that
// the right format was written. The extension is the one asked for in lower case (WDP gives .wdp,
// jfif stays .jfif), and of these formats only HD Photo puts the quality in the name.
TEST_F(Cli, ToWritesTheNamedFormatFromAnyImage) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  Place("other/basn2c16.png", "p.png");
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  const struct {
    const char* format;
    const char* input;
    const char* output;
    GUID container;
  } cases[] = {{"png", "a.tif", "a.png", GUID_ContainerFormatPng},
               {"bmp", "a.tif", "a.bmp", GUID_ContainerFormatBmp},
               {"jpg", "a.tif", "a.jpg", GUID_ContainerFormatJpeg},
               {"gif", "a.tif", "a.gif", GUID_ContainerFormatGif},
               {"hdp", "p.png", "p-40.hdp", GUID_ContainerFormatWmp},
               {"jxr", "p.png", "p-40.jxr", GUID_ContainerFormatWmp},
               {"WDP", "a.tif", "a-40.wdp", GUID_ContainerFormatWmp},
               {"tif", "p.png", "p.tif", GUID_ContainerFormatTiff},
               {"tiff", "p.png", "p.tiff", GUID_ContainerFormatTiff},
               {"jfif", "p.png", "p.jfif", GUID_ContainerFormatJpeg}};
  for (const auto& c : cases) {
    const ProcessResult result = Run({"--to", c.format, c.input});
    EXPECT_EQ(result.exitCode, 0) << c.format << ": " << result.err;
    ComPtr<IWICBitmapDecoder> decoder;
    // The result code is not kept: a failure leaves decoder null, which the next check catches.
    // That check must be an ASSERT because decoder is dereferenced right after it.
    factory->CreateDecoderFromFilename((dir / c.output).wstring().c_str(), nullptr, GENERIC_READ,
                                       WICDecodeMetadataCacheOnDemand, decoder.put());
    ASSERT_TRUE(decoder) << c.output << " does not decode";
    GUID container = GUID_NULL;
    decoder->GetContainerFormat(&container);
    EXPECT_EQ(container, c.container) << c.output;
  }
}

// An HD Photo whose container holds EXIF, GPS and XMP, as exiftool reads them.
TEST_F(Cli, MetadataOptionsRemoveWhatTheySay) {
  if (!Installed("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
  Place("jxr/metadata.jxr", "m.jxr");
  // The searches below depend on these options: -G1 prints the specific group in brackets, such as
  // [IFD0] or [GPS], -s prints tag names in place of descriptions, and -a keeps duplicates.
  const auto tags = [&](const std::string& file) {
    std::string output;
    EXPECT_EQ(RunCommand("exiftool -a -G1 -s " + Quoted((dir / file).string()), &output), 0) << output;
    return output;
  };
  // The row without an option is the control. It shows that EXIF, GPS and XMP reach the TIFF when
  // nothing is asked, so their absence in the other rows is the work of the option.
  const struct {
    const char* option;
    bool exif, gps, xmp;
  } kCases[] = {{nullptr, true, true, true},
                {"--no-gps", true, false, true},
                {"--strip-metadata", false, false, false}};
  for (const auto& c : kCases) {
    // The two dashes are cut from the option to name its output: --no-gps writes no-gps.tif, and
    // the row without an option writes kept.tif.
    const std::string name = std::string(c.option ? c.option + 2 : "kept") + ".tif";
    std::vector<std::string> arguments = {"--output", name, "m.jxr"};
    if (c.option) arguments.insert(arguments.begin(), c.option);
    const ProcessResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string seen = tags(name);
    // Streaming a null char pointer is undefined, so the control row needs a text of its own for
    // failure messages.
    const char* option = c.option ? c.option : "no option";
    EXPECT_EQ(seen.find("[ExifIFD]") != std::string::npos, c.exif) << option;
    // Artist sits in the main directory, not in the EXIF one, yet it has to go with the EXIF data
    // when everything is stripped.
    EXPECT_EQ(seen.find("[IFD0]          Artist") != std::string::npos, c.exif) << option;
    EXPECT_EQ(seen.find("[GPS]") != std::string::npos, c.gps) << option;
    EXPECT_EQ(seen.find("[XMP-") != std::string::npos, c.xmp) << option;
    EXPECT_NE(seen.find("[IFD0]          XResolution                     : 299.99"), std::string::npos)
        << option << ": the resolution stays";
  }
  // BMP has no place for this metadata. The file still converts with exit code 0, and --verbose
  // names what was lost.
  const ProcessResult toBmp = Run({"--verbose", "--to", "bmp", "m.jxr"});
  EXPECT_EQ(toBmp.exitCode, 0) << toBmp.err;
  EXPECT_THAT(toBmp.err, HasSubstr("m.jxr: the output format holds no EXIF, XMP: left out"));
}

// A TIFF output carries no quality number, so --to tif on a.tif names a.tif itself. This is a
// failure of the file (1), not a usage error (2).
TEST_F(Cli, AnOutputThatWouldBeItsInputIsRefused) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  const std::vector<uint8_t> original = ReadFileBytes(dir / "a.tif");
  const ProcessResult result = Run({"--to", "tif", "a.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("a.tif: the output would replace the input"));
  EXPECT_EQ(ReadFileBytes(dir / "a.tif"), original);
}

bool StartsWithPng(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  // Four of the eight signature bytes are compared, and the length must exceed eight, so a file
  // holding only a signature does not pass.
  return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

// Only files are read and only files replaced: a FIFO input fails at once
// instead of waiting for a writer; a folder or FIFO at an output's name is
// refused and kept; a link there is replaced, its target left alone.
TEST_F(Cli, ReadsAndReplacesFilesOnly) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  Place("tiff/rgb-3c-8b.tiff", "b.tif");
  Place("tiff/rgb-3c-8b.tiff", "c.tif");
  // Opening a FIFO to read waits until someone opens it to write, and no one does here: a
  // converter that did not look at the file type first would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
  fs::create_directory(dir / "a-40.hdp");
  ASSERT_EQ(::mkfifo((dir / "b-40.hdp").c_str(), 0600), 0);
  Place("bmp/rgb24.bmp", "elsewhere/victim.bmp");
  const std::vector<uint8_t> victim = ReadFileBytes(dir / "elsewhere/victim.bmp");
  // The target of a relative link is resolved from the link's own folder, so this points at
  // elsewhere/victim.bmp below the scratch folder.
  fs::create_symlink("elsewhere/victim.bmp", dir / "c-40.hdp");

  // One worker takes the files in turn, which gives the failure lines a fixed order for the
  // comparison of the whole text.
  const ProcessResult result = Run({"-j", "1", "pipe.tif", "a.tif", "b.tif", "c.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "vexmora-convert: pipe.tif: not a regular file but a FIFO\n"
            "vexmora-convert: a.tif: the output a-40.hdp is a folder, not a file: it is left alone\n"
            "vexmora-convert: b.tif: the output b-40.hdp is a FIFO, not a file: it is left alone\n"
            "1 converted, 3 failed, 0 skipped\n");
  EXPECT_TRUE(fs::is_directory(dir / "a-40.hdp"));
  EXPECT_TRUE(fs::is_fifo(dir / "b-40.hdp"));
  // symlink_status does not follow links, so this holds only if the link itself has become a
  // regular file; a plain status would also accept a link still leading to the bitmap.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "c-40.hdp")));
  EXPECT_EQ(ReadFileBytes(dir / "elsewhere/victim.bmp"), victim);
}

// Pixels of frame index (the first by default) as 32bppBGRA.
std::vector<uint8_t> Pixels(IWICImagingFactory* factory, const fs::path& file, UINT index = 0) {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                     WICDecodeMetadataCacheOnDemand, decoder.put());
  UINT width = 0;
  UINT height = 0;
  // The conditions run in order and stop at the first failure, since each step needs the object
  // made by the one before. A failure gives an empty vector, so a caller comparing two results
  // must know that one is not empty; the lossless and compression tests assert that of the
  // original.
  if (!decoder || FAILED(decoder->GetFrame(index, frame.put())) || FAILED(frame->GetSize(&width, &height)) ||
      FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom))) {
    return {};
  }
  // Widening width first makes the product size_t: in 32 bits, 65536 x 65536 pixels would already
  // wrap to 0.
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  // A null rectangle asks for the whole image, and a stride of width * 4 leaves no padding between
  // rows, so the vectors can be compared directly.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data())))
    return {};
  return pixels;
}

// Both options are given on purpose: --lossless overrides the 0.3, and the name has to say 100 to
// match what was stored.
TEST_F(Cli, LosslessKeepsEveryPixelAndIsNamedAsQualityOne) {
  Place("bmp/rgb24.bmp", "b.bmp");
  ASSERT_EQ(Run({"--lossless", "--quality", "0.3", "b.bmp"}).exitCode, 0);
  EXPECT_FALSE(Exists("b-30.hdp")) << "not named after a quality it does not use";
  fs::rename(dir / "b-100.hdp", dir / "lossless.hdp");
  ASSERT_EQ(Run({"b.bmp"}).exitCode, 0);
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  const std::vector<uint8_t> original = Pixels(factory.get(), dir / "b.bmp");
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(Pixels(factory.get(), dir / "lossless.hdp"), original);
  // The control: the same image at the default quality does come back changed, so the equality
  // above is owed to --lossless and not to an easy picture.
  EXPECT_NE(Pixels(factory.get(), dir / "b-40.hdp"), original) << "quality 0.40 alone is not lossless";
}

// The Compression tag of a TIFF's first directory; 0 when it cannot be read.
uint16_t TiffCompressionTag(const fs::path& file) {
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return 0;
  uint16_t compression = 0;
  // The Defaulted form also answers when the file has no such tag, giving no compression (1). The
  // 0 returned on failure is therefore distinct from the tags the test expects.
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression)) compression = 0;
  TIFFClose(tif);
  return compression;
}

TEST_F(Cli, CompressionChoosesHowATiffIsStoredAndKeepsEveryPixel) {
  const struct {
    std::vector<std::string> arguments;
    const char* output;
    uint16_t tag;
  } rows[] = {
      {{}, "default.tif", COMPRESSION_ADOBE_DEFLATE},
      {{"--compression", "deflate"}, "deflate.tif", COMPRESSION_ADOBE_DEFLATE},
      {{"--compression", "lzw"}, "lzw.tif", COMPRESSION_LZW},
      {{"--compression=none"}, "none.tif", COMPRESSION_NONE},
  };
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  // Rows with a predictor (RGB) and without one (a palette).
  for (const auto& [corpusFile, input] :
       {std::pair{"jxr/testcard_rgb8.jxr", "in.hdp"}, std::pair{"tiff/palette-1c-8b.tiff", "in.tif"}}) {
    Place(corpusFile, input);
    const std::vector<uint8_t> original = Pixels(factory.get(), dir / input);
    ASSERT_FALSE(original.empty()) << input;
    for (const auto& row : rows) {
      std::vector<std::string> arguments = row.arguments;
      arguments.insert(arguments.end(), {"--output", row.output, input});
      const ProcessResult result = Run(arguments);
      ASSERT_EQ(result.exitCode, 0) << row.output << ": " << result.err;
      EXPECT_EQ(TiffCompressionTag(dir / row.output), row.tag) << input << " to " << row.output;
      EXPECT_EQ(Pixels(factory.get(), dir / row.output), original) << input << " to " << row.output;
    }
    // The tag alone could match while other settings differ; equal bytes show that naming the
    // default changes nothing.
    EXPECT_EQ(ReadFileBytes(dir / "deflate.tif"), ReadFileBytes(dir / "default.tif"))
        << input << ": Deflate asked for is the default";
    // The tag only says how the data is labelled. The smaller file shows that it was in fact
    // compressed.
    EXPECT_LT(fs::file_size(dir / "deflate.tif"), fs::file_size(dir / "none.tif")) << input;
  }
  // Formats other than TIFF do not offer it, and convert as they would without it.
  ASSERT_EQ(Run({"--compression", "none", "--output", "plain.png", "in.tif"}).exitCode, 0);
  ASSERT_EQ(Run({"--output", "usual.png", "in.tif"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "plain.png"), ReadFileBytes(dir / "usual.png"));
}

// 32-bit float samples finer than HD Photo's lossless mode keeps fail the
// file, saying why, rather than come back rounded.
TEST_F(Cli, LosslessRefusesFloatSamplesHdPhotoCannotKeepAndSaysWhy) {
  Place("tiff/10ct_32bit_128.tiff", "f.tif");
  const ProcessResult result = Run({"--lossless", "f.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err,
              HasSubstr("f.tif: HD Photo keeps 32-bit float samples exactly only to 16 mantissa bits"));
  EXPECT_FALSE(Exists("f-100.hdp"));
  // The same file and --lossless succeed for TIFF, so the refusal belongs to HD Photo and not to
  // the option. --output is needed because --to tif alone would name f.tif, the input.
  EXPECT_EQ(Run({"--lossless", "--to", "tif", "--output", "kept.tif", "f.tif"}).exitCode, 0);
}

TEST_F(Cli, AFolderGivesItsOwnFilesRecursiveEveryDepthAndAnOutputFolderKeepsTheLayout) {
  Place("tiff/rgb-3c-8b.tiff", "in/a.tif");
  Place("bmp/rgb24.bmp", "in/sub/b.bmp");
  // Without --recursive the subfolder is not entered and counts as one skipped item, whatever
  // number of files it holds.
  ProcessResult result = Run({"--verbose", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("in/sub: skipped: a folder (its files are converted with --recursive)"));
  EXPECT_THAT(result.err, HasSubstr("1 converted, 0 failed, 1 skipped"));
  EXPECT_TRUE(Exists("in/a-40.hdp"));
  EXPECT_FALSE(Exists("in/sub/b-40.hdp"));

  // Paths are kept relative to the folder that was named: in/sub/b.bmp goes to
  // out/new/sub/b-40.hdp, without the leading in. Neither out nor out/new exists beforehand, so
  // the converter has to create them.
  result = Run({"--recursive", "--output-dir", "out/new", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Exists("out/new/a-40.hdp"));
  EXPECT_TRUE(Exists("out/new/sub/b-40.hdp"));
  EXPECT_FALSE(Exists("in/sub/b-40.hdp"));

  // Without an output folder each result goes beside its own input, at whatever depth that lies.
  result = Run({"-r", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Exists("in/sub/b-40.hdp"));
}

// A photo folder holds JPEGs and PNGs beside the TIFFs: in a folder they are
// passed over; named on the command line they are the user's mistake.
TEST_F(Cli, ImagesTheRuleDoesNotConvertAreSkippedInFoldersAndFailWhenNamed) {
  Place("tiff/rgb-3c-8b.tiff", "in/a.tif");
  Place("other/testorig.jpg", "in/b.jpg");
  Place("other/basn2c16.png", "in/deep/c.png");
  const char* kReason = "without --to only TIFF, BMP and HD Photo images are converted";
  // The JPEG and the PNG are found by walking the folder, so they count as skipped and the exit
  // code stays 0.
  ProcessResult result = Run({"-r", "-v", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr(std::string("vexmora-convert: in/b.jpg: skipped: ") + kReason));
  EXPECT_THAT(result.err, HasSubstr(std::string("vexmora-convert: in/deep/c.png: skipped: ") + kReason));
  EXPECT_THAT(result.err, HasSubstr("1 converted, 0 failed, 2 skipped"));

  // The same JPEG given by name turns the skip into a failure with exit code 1, for the same
  // reason text.
  result = Run({"in/b.jpg", "in/a.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(std::string("vexmora-convert: in/b.jpg: ") + kReason));
  EXPECT_THAT(result.err, HasSubstr("1 converted, 1 failed, 0 skipped"));
}

// Each command runs three times over a folder of its own: the first run
// converts, the others find its outputs beside their inputs, convert nothing
// from them, fail nothing and leave every byte as the first run left it.
TEST_F(Cli, RerunsOverAFolderChangeNothingAndSucceed) {
  // The commands vary what decides an output's name or place: quality, lossless, target format, an
  // output folder inside the input folder, recursion and the number of workers. Each of these
  // changes which existing files a rerun must recognise as its own outputs.
  const std::vector<std::vector<std::string>> commands = {{"-r", "in"},
                                                          {"in"},
                                                          {"-r", "-q", "0.5", "in"},
                                                          {"-r", "--lossless", "in"},
                                                          {"-r", "--no-clobber", "in"},
                                                          {"-r", "-o", "in/out", "in"},
                                                          {"-r", "--to", "jxr", "in"},
                                                          {"-j", "1", "-r", "in"}};
  for (const std::vector<std::string>& command : commands) {
    std::string shown;
    for (const std::string& argument : command) shown += argument + " ";
    SCOPED_TRACE(shown);
    // A fresh folder for each command, so that outputs of the command before, named by other
    // rules, are not taken for originals.
    fs::remove_all(dir / "in");
    Place("tiff/rgb-3c-8b.tiff", "in/a.tif");
    Place("bmp/rgb24.bmp", "in/b.bmp");
    Place("jxr/testcard_rgb8.jxr", "in/c.hdp");
    Place("other/testorig.jpg", "in/d.jpg");
    Place("tiff/rgb-3c-8b.tiff", "in/sub/e.tif");
    Place("jxr/seagull.wdp", "in/sub/f.wdp");
    ProcessResult result = Run(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto first = Snapshot(dir / "in");
    // Two reruns, because a file wrongly made by the first would itself be an input to the second.
    for (int rerun = 0; rerun < 2; ++rerun) {
      std::vector<std::string> verbose = command;
      verbose.insert(verbose.begin(), "-v");
      result = Run(verbose);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(Snapshot(dir / "in"), first);
    }
    // This selects the plain recursive command alone: it tests command, not the copy with -v put
    // in front. Only there are the default names expected by the three messages.
    if (command.front() == "-r" && command.size() == 2) {
      EXPECT_THAT(result.err, HasSubstr("vexmora-convert: in/a-40.hdp: skipped: the output of in/a.tif\n"));
      EXPECT_THAT(result.err, HasSubstr("vexmora-convert: in/c.tif: skipped: the output of in/c.hdp\n"));
      EXPECT_THAT(result.err,
                  HasSubstr("vexmora-convert: in/sub/f.tif: skipped: the output of in/sub/f.wdp\n"));
    }
  }
}

// An original beside an HD Photo of the same name is not taken for its
// output, whose name says nothing of its maker, unless it holds its pixels.
TEST_F(Cli, AnOriginalNamedAsAnOutputIsStillAnInput) {
  Place("jxr/testcard_rgb8.jxr", "in/photo.hdp");
  Place("tiff/rgb-3c-8b.tiff", "in/photo.tif");
  const auto before = Snapshot(dir / "in");
  const ProcessResult result = Run({"-v", "in"});
  // By default photo.hdp would become photo.tif, which is here another picture. That one fails,
  // while photo.tif itself converts to photo-40.hdp.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("in/photo.hdp: the output would replace the input in/photo.tif"));
  EXPECT_THAT(result.err, Not(HasSubstr("the output of")));
  // The one output that is expected is removed, so the folder must then match the first snapshot
  // exactly, including the bytes of photo.tif.
  fs::remove(dir / "in/photo-40.hdp");
  EXPECT_EQ(Snapshot(dir / "in"), before);
}

TEST_F(Cli, AnOutputFolderThatCannotBeWrittenIsTheReason) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  // A plain file where a parent folder is needed stops the creation for any user; taking away
  // permissions would not stop root.
  WriteFileBytes(dir / "plain", {'x'});
  const ProcessResult result = Run({"--output-dir", "plain/out", "a.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("a.tif: cannot write the output folder"));
}

TEST_F(Cli, NoClobberLeavesAnExistingOutputAndCountsItSkipped) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  // Three bytes that no conversion would produce, so a look at the file tells whether it was left
  // or replaced.
  WriteFileBytes(dir / "a-40.hdp", old);
  ProcessResult result = Run({"--no-clobber", "a.tif"});
  EXPECT_EQ(result.exitCode, 0);
  // A file left alone is not a failure: the exit code is 0 and it moves from converted to skipped.
  EXPECT_EQ(result.err, "0 converted, 0 failed, 1 skipped\n");
  EXPECT_EQ(ReadFileBytes(dir / "a-40.hdp"), old);
  result = Run({"a.tif"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(ReadFileBytes(dir / "a-40.hdp"), old) << "without it the output is replaced";
}

TEST_F(Cli, DryRunPrintsThePairsAndTouchesNothing) {
  PlaceMixedFolder();
  const auto before = Snapshot(dir.path());
  const ProcessResult result = Run({"--dry-run", "-o", "out", "a.tif", "b.bmp", "c.hdp", "notes.txt"});
  EXPECT_EQ(result.exitCode, 0);
  // Standard output holds only the pairs, in the order given; notes.txt gets no line. The whole
  // text must match, so a script can read it without filtering.
  EXPECT_EQ(result.out, "a.tif -> out/a-40.hdp\nb.bmp -> out/b-40.hdp\nc.hdp -> out/c.tif\n");
  EXPECT_EQ(Snapshot(dir.path()), before);
  // The snapshot lists files only and would miss an empty output folder, so the folder needs this
  // separate check.
  EXPECT_FALSE(Exists("out"));
}

TEST_F(Cli, QuietSaysOnlyWhatFailed) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  ProcessResult result = Run({"--quiet", "a.tif"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  result = Run({"-s", "a.tif", "missing.bmp"});
  EXPECT_EQ(result.exitCode, 1);
  // --quiet drops the summary and the progress but keeps the failure line, and the exit code still
  // reports it.
  EXPECT_EQ(result.err, "vexmora-convert: missing.bmp: no such file\n");
}

TEST_F(Cli, EverySkippedFileIsCountedAndVerboseSaysWhy) {
  Place("tiff/rgb-3c-8b.tiff", "in/a.tif");
  WriteFileBytes(dir / "in/notes.txt", {'x'});
  fs::create_directories(dir / "elsewhere");
  // The link leads to a real folder outside in, so the walk could follow it; the one after it
  // leads nowhere.
  fs::create_directory_symlink(dir / "elsewhere", dir / "in/link");
  fs::create_symlink(dir / "nowhere", dir / "in/dangling.tif");
  ASSERT_EQ(mkfifo((dir / "in/pipe.tif").c_str(), 0600), 0);
  // The dry run also leaves a.tif without an output, so that the second run below still has
  // exactly one file to convert.
  ProcessResult result = Run({"-r", "--verbose", "--dry-run", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (const char* line : {"vexmora-convert: in/notes.txt: skipped: not named as an image\n",
                           "vexmora-convert: in/link: skipped: a link to a folder, which is not followed\n",
                           "vexmora-convert: in/dangling.tif: skipped: not a regular file\n",
                           "vexmora-convert: in/pipe.tif: skipped: not a regular file\n"}) {
    EXPECT_THAT(result.err, HasSubstr(line));
  }
  // The four are the text file, the link to a folder, the dangling link and the FIFO. In a dry run
  // the first count reads "to convert".
  EXPECT_THAT(result.err, HasSubstr("1 to convert, 0 failed, 4 skipped\n"));
  result = Run({"-r", "in"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "1 converted, 0 failed, 4 skipped\n") << "counted, but named only with --verbose";
}

TEST_F(Cli, AFolderThatCannotBeReadIsAFailure) {
  // Permission bits do not stop root, so the locked folder would be read and the expected failure
  // would not come.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Place("tiff/rgb-3c-8b.tiff", "in/a.tif");
  fs::create_directories(dir / "in/locked");
  fs::permissions(dir / "in/locked", fs::perms::none);
  const ProcessResult result = Run({"-r", "in"});
  // Access is restored before the checks, so that the folder can be read and removed again
  // whatever they find.
  fs::permissions(dir / "in/locked", fs::perms::owner_all);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("vexmora-convert: in/locked: cannot read the folder"));
  // A folder that could not be read may hide images, so it counts as failed and not as skipped;
  // a.tif beside it still converts.
  EXPECT_THAT(result.err, HasSubstr("1 converted, 1 failed, 0 skipped"));
}

TEST_F(Cli, OutputNamesTheOneInputsOutputAndItsFormat) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  // The format comes from the extension in either case, the name is kept as typed, and the missing
  // folder made is created.
  ProcessResult result = Run({"--output", "made/picture.PNG", "a.tif"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(StartsWithPng(dir / "made/picture.PNG"));
  result = Run({"--dry-run", "--output=x.jxr", "a.tif"});
  EXPECT_EQ(result.out, "a.tif -> x.jxr\n");
  // --to may say again what the extension says.
  for (const char* target : {"jxr", "HDP", "wdp"}) {
    result = Run({"--dry-run", "--to", target, "--output=x.jxr", "a.tif"});
    EXPECT_EQ(result.exitCode, 0) << target << ": " << result.err;
    EXPECT_EQ(result.out, "a.tif -> x.jxr\n") << target;
  }
  result = Run({"--output", "a.tif", "a.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("a.tif: the output would replace the input"));
}

TEST_F(Cli, FilesFromTakesNamesByLineOrByNulAndFromStandardInput) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  Place("bmp/rgb24.bmp", "b c.bmp");
  Place("bmp/rgb24.bmp", "new\nline.bmp");
  Place("jxr/testcard_rgb8.jxr", "d.hdp");
  // The list has an empty line in the middle and no newline after its last name. The first must
  // not become a name, and the second must not lose one.
  WriteFileBytes(dir / "list.txt", {'a', '.', 't', 'i', 'f', '\n', '\n', 'b', ' ', 'c', '.', 'b', 'm', 'p'});
  ProcessResult result = Run({"--dry-run", "--files-from", "list.txt", "d.hdp"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Names on the command line come before those of the list, although d.hdp stands after
  // --files-from.
  EXPECT_EQ(result.out, "d.hdp -> d.tif\na.tif -> a-40.hdp\nb c.bmp -> b c-40.hdp\n");

  constexpr char kNames[] = "new\nline.bmp\0a.tif";  // the last name needs no NUL after it
  // The explicit length keeps the NUL between the names, where a C string would end, and the - 1
  // drops the one the compiler adds. The input thus ends right after a.tif.
  const std::string nulNames(kNames, sizeof kNames - 1);
  // The first name contains a newline, so only NUL separation can carry it; read by lines it would
  // fall into two names.
  result = RunWithInput({"--files-from", "-", "-0"}, nulNames);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "2 converted, 0 failed, 0 skipped\n");
  EXPECT_TRUE(Exists("new\nline-40.hdp"));
  EXPECT_TRUE(Exists("a-40.hdp"));
}

TEST_F(Cli, ListFailedWritesTheFailuresForARerun) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  WriteFileBytes(dir / "b.tif", {'n', 'o', 'p', 'e'});
  ProcessResult result = Run({"--list-failed", "failed.txt", "a.tif", "b.tif", "missing.bmp"});
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<uint8_t> listed = ReadFileBytes(dir / "failed.txt");
  // missing.bmp is refused before any conversion starts, whereas b.tif fails while it is being
  // converted. So it comes first although it was named last.
  EXPECT_EQ(std::string(listed.begin(), listed.end()), "missing.bmp\nb.tif\n") << "the refused ones first";
  result = Run({"--list-failed", "failed0", "-0", "b.tif"});
  // With -0 each name ends in a NUL, a single one too, which is the form that --files-from -0
  // reads.
  EXPECT_EQ(ReadFileBytes(dir / "failed0"), (std::vector<uint8_t>{'b', '.', 't', 'i', 'f', '\0'}));

  Place("tiff/rgb-3c-8b.tiff", "b.tif");
  Place("bmp/rgb24.bmp", "missing.bmp");
  // The same file is read as input and written as the new list, so its names must be taken in
  // before it is emptied.
  result = Run({"--files-from", "failed.txt", "--list-failed", "failed.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "2 converted, 0 failed, 0 skipped\n");
  // With no failures the list is written empty, so the old names do not remain for the next rerun.
  EXPECT_TRUE(ReadFileBytes(dir / "failed.txt").empty());
}

TEST_F(Cli, ReasonsSayWhatStoppedTheFile) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  // The tiny limit makes an ordinary image too large, and the message has to quote the limit in
  // force, 100, not the default.
  setenv("VEXMORA_MAX_PIXELS", "100", 1);
  ProcessResult result = Run({"a.tif"});
  unsetenv("VEXMORA_MAX_PIXELS");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err,
              HasSubstr("vexmora-convert: a.tif: the image is larger than the size limit of 100 pixels"));
  Place("bad/reallybig.bmp", "big.bmp");  // claims 3000000 x 2000000
  // Here the default limits apply: 3000000 x 2000000 is 6 x 10^12 pixels, above 4294967296, and
  // each side is above 1048576 too. The size must be judged from the header, before room for the
  // pixels is requested.
  result = Run({"big.bmp"});
  EXPECT_THAT(result.err, HasSubstr("vexmora-convert: big.bmp: the image is larger than the size limit of "
                                    "4294967296 pixels and 1048576 a side"));

  // 304 characters exceed the 255 bytes that common file systems allow for a name. Such a file
  // cannot be created, so it is only named, and the reason has to differ from "no such file".
  const std::string longName = std::string(300, 'x') + ".tif";
  result = Run({longName});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(longName + ": the file name is too long\n"));
}

// A name may hold an escape sequence; the terminal must not obey it.
TEST_F(Cli, ControlCharactersInNamesAreEscapedForTheTerminal) {
  const std::string name = "bad\x1b]0;owned\x07\xc2\x9b\\.tif";  // OSC, BEL, CSI as U+009B, a backslash
  WriteFileBytes(dir / name, {'n', 'o', 'p', 'e'});
  ProcessResult result = Run({name});
  // The backslash of the name comes out doubled, so a real backslash can be told from the start of
  // an escape such as \x1b.
  EXPECT_THAT(
      result.err,
      HasSubstr("vexmora-convert: bad\\x1b]0;owned\\x07\\xc2\\x9b\\\\.tif: not an image we decode\n"));
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  result = Run({name}, /*onTerminal=*/true);
  // The progress bar may use escape sequences of its own, so only the pair that begins the one in
  // the name, ESC and ], is looked for.
  EXPECT_EQ(result.err.find("\x1b]"), std::string::npos) << "only the progress bar's own sequences";
  result = Run({"--dry-run", "--to", "png", name});
  EXPECT_EQ(result.out, name + " -> " + name.substr(0, name.size() - 3) + "png\n")
      << "a pipe gets the name as it is";
}

TEST_F(Cli, ProgressShowsOnATerminalOnly) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  Place("bmp/rgb24.bmp", "b.bmp");
  // On a terminal, err holds all that was shown there, so the progress and the final summary are
  // both looked for in it.
  ProcessResult result = Run({"a.tif", "b.bmp"}, /*onTerminal=*/true);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.err, HasSubstr("2/2"));
  EXPECT_THAT(result.err, HasSubstr("files/s"));
  EXPECT_THAT(result.err, HasSubstr("2 converted, 0 failed, 0 skipped"));
  result = Run({"--quiet", "a.tif", "b.bmp"}, /*onTerminal=*/true);
  EXPECT_THAT(result.err, Not(HasSubstr("files/s")));
}

// The inputs cover several pixel layouts and both directions: a to f are encoded as HD Photo, g
// and h become TIFF. Work that leaked from one file into another would show as differing bytes.
TEST_F(Cli, OneOrFourWorkersWriteTheSameBytes) {
  const char* inputs[][2] = {{"tiff/rgb-3c-8b.tiff", "in/a.tif"},
                             {"tiff/minisblack-1c-16b.tiff", "in/b.tif"},
                             {"tiff/minisblack-1c-8b.tiff", "in/c.tif"},
                             {"tiff/palette-1c-8b.tiff", "in/d.tif"},
                             {"bmp/rgb24.bmp", "in/e.bmp"},
                             {"bmp/pal8.bmp", "in/f.bmp"},
                             {"jxr/testcard_rgb8.jxr", "in/g.hdp"},
                             {"jxr/tile16.jxr", "in/h.hdp"}};
  for (const auto& [corpusFile, name] : inputs) Place(corpusFile, name);
  ASSERT_EQ(Run({"-r", "-j", "1", "-o", "one", "in"}).exitCode, 0);
  ASSERT_EQ(Run({"-r", "--jobs", "4", "-o", "four", "in"}).exitCode, 0);
  const auto one = Snapshot(dir / "one");
  // The count comes first because equality alone would also hold if both runs had left out the
  // same file.
  EXPECT_EQ(one.size(), std::size(inputs));
  EXPECT_EQ(Snapshot(dir / "four"), one);
}

// Every page or none: a format of one page cannot take a file of three.
TEST_F(Cli, AMultiPageFileConvertsWholeOrNotAtAll) {
  Place("tiff/multipage.tiff", "pages.tif");
  ProcessResult result = Run({"pages.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(
      result.err,
      HasSubstr("vexmora-convert: pages.tif: not every one of its 3 pages could be written (HD Photo, "
                "PNG, JPEG, BMP and OpenEXR hold one image: convert one with --page N, or each to a "
                "file of its own with --pages each)"));
  // The refusal must come without an output: a file with just the first page could pass for a
  // complete conversion.
  EXPECT_FALSE(Exists("pages-40.hdp"));
  // TIFF can hold several pages, so the same input converts whole. The output folder is needed
  // because pages.tif would otherwise name itself.
  result = Run({"--to", "tif", "-o", "copy", "pages.tif"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Exists("copy/pages.tif"));
}

// --page takes one page of a multi-page file, --pages each every page to a
// file of its own; each output holds its page's pixels.
TEST_F(Cli, PagesOfAMultiPageFileGoToOneImageFormats) {
  Place("tiff/multipage.tiff", "pages.tif");
  Place("bmp/rgb24.bmp", "single.bmp");
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  // The index counts from 0 as the decoder does, while --page and the -pN names count from 1:
  // --page 2 is compared with page(1).
  const auto page = [&](UINT index) { return Pixels(factory.get(), dir / "pages.tif", index); };

  // --lossless allows an exact comparison of pixels, which would fail at the default quality even
  // for the right page.
  ProcessResult result = Run({"--lossless", "--page", "2", "pages.tif"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Pixels(factory.get(), dir / "pages-100.hdp", 0), page(1));

  result = Run({"--to", "png", "--pages", "each", "--dry-run", "pages.tif", "single.bmp"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The pages are listed one by one even in a dry run, so the file has to be opened there to learn
  // how many it has.
  EXPECT_THAT(result.out, HasSubstr("pages-p3.png"));
  EXPECT_FALSE(Exists("pages-p1.png")) << "a dry run writes nothing";

  result = Run({"--to", "png", "--pages", "each", "pages.tif", "single.bmp"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (UINT index = 0; index < 3; ++index) {
    const std::string name = "pages-p" + std::to_string(index + 1) + ".png";
    ASSERT_TRUE(Exists(name)) << name;
    EXPECT_EQ(Pixels(factory.get(), dir / name, 0), page(index)) << name;
  }
  EXPECT_FALSE(Exists("pages-p4.png"));
  EXPECT_TRUE(Exists("single.png")) << "a file of one page keeps its own name";
  EXPECT_FALSE(Exists("single-p1.png"));

  // How many pages there are is known only once the file is opened, so this is a failure of the
  // file (1); --page 0 is wrong for any file and is a usage error (2).
  result = Run({"--to", "png", "--page", "4", "pages.tif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("pages.tif: --page 4 is beyond its 3 pages"));
  EXPECT_FALSE(Exists("pages.png"));
}

// No a.tif is placed: the options are refused before the converter looks for the file, otherwise
// the exit code would be 1.
TEST_F(Cli, PageOptionsRefuseWhatTheyCannotMean) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--page", "0", "a.tif"}, "--page 0: not a page number from 1"},
      {{"--page", "two", "a.tif"}, "--page two: not a page number from 1"},
      {{"--pages", "all", "a.tif"}, "--pages all: the one choice is --pages each"},
      {{"--page", "1", "--pages", "each", "a.tif"},
       "--page converts one page and --pages each every page; give one of them"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.error;
    EXPECT_THAT(result.err, HasSubstr(c.error));
  }
}

// An output is written by one input only, the first; the same input named
// again converts again, on whatever number of workers.
TEST_F(Cli, AnOutputIsWrittenByOneInputOnly) {
  Place("tiff/rgb-3c-8b.tiff", "a.tif");
  Place("bmp/rgb24.bmp", "a.bmp");
  Place("bmp/pal8.bmp", "b.bmp");
  Place("tiff/minisblack-1c-8b.tiff", "c.tif");
  // This run gives the reference bytes for what a.tif alone produces.
  ASSERT_EQ(Run({"-o", "alone", "a.tif"}).exitCode, 0);
  // a.tif and a.bmp both lead to a-40.hdp, and a.tif comes first. The other two spellings of a.bmp
  // are refused, and a.tif named twice converts twice: with b.bmp and c.tif that makes four
  // converted and two failed.
  const ProcessResult result = Run({"-j", "4", "a.tif", "b.bmp", "./a.bmp", "c.tif", "a.tif", "a.bmp"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "vexmora-convert: ./a.bmp: the output ./a-40.hdp would be written by a.tif too\n"
            "vexmora-convert: a.bmp: the output a-40.hdp would be written by a.tif too\n"
            "4 converted, 2 failed, 0 skipped\n");
  // Had either bitmap written the file, or had the two conversions of a.tif mixed their output on
  // four workers, the bytes would differ from the reference.
  EXPECT_EQ(ReadFileBytes(dir / "a-40.hdp"), ReadFileBytes(dir / "alone" / "a-40.hdp"));
}

// photo.hdp would become photo.tif, another input of the run, however the
// run names it: that file is reported and left alone.
TEST_F(Cli, NeverReplacesAnInputOfTheRun) {
  Place("jxr/testcard_rgb8.jxr", "in/photo.hdp");
  Place("tiff/rgb-3c-8b.tiff", "in/photo.tif");
  const auto before = Snapshot(dir / "in");
  // The other input is met in three ways: by the same plain path, through a folder, and by a path
  // spelled differently. The last must be recognised as the same file, which a comparison of the
  // texts would miss.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"in/photo.hdp", "in/photo.tif"},
                                                    {"-r", "in"},
                                                    {"in/photo.hdp", "./in//photo.tif"}}) {
    SCOPED_TRACE(arguments.back());
    fs::remove(dir / "in" / "photo-40.hdp");
    const ProcessResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("photo.hdp: the output would replace the input "));
    EXPECT_THAT(result.err, HasSubstr("1 converted, 1 failed"));
    EXPECT_TRUE(Exists("in/photo-40.hdp"));
    // With the one legitimate output removed, the folder must equal the snapshot, which also
    // readies it for the next round.
    fs::remove(dir / "in" / "photo-40.hdp");
    EXPECT_EQ(Snapshot(dir / "in"), before);
  }
}

// HDR options: checked values, tone mapping for SDR targets, a line per
// HDR file with --verbose, and HDR kept for TIFF.
TEST_F(Cli, HdrImagesAreToneMappedAsAskedAndVerboseSaysHow) {
  Place("hdr/Jxr_HdrScene.jxr", "scene.jxr");
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } errors[] = {
      {{"--tonemap", "filmic", "scene.jxr"}, "--tonemap filmic: not one of bt2390, reinhard, hable"},
      {{"--sdr-white", "500", "scene.jxr"}, "--sdr-white 500: not a number of nits from 80 to 480"},
      {{"--peak", "-3", "scene.jxr"}, "--peak -3: not auto or a number above 0"},
      {{"--exposure", "x", "scene.jxr"}, "--exposure x: not a number of stops"},
      {{"--gamut", "warp", "scene.jxr"}, "--gamut warp: not desaturate or clip"},
      {{"--depth", "10", "scene.jxr"}, "--depth 10: not 8 or 16"}};
  // These are checked before the image is decoded: a wrong value exits with 2 even though
  // scene.jxr is a good input.
  for (const auto& e : errors) {
    const ProcessResult result = Run(e.arguments);
    EXPECT_EQ(result.exitCode, 2) << e.message;
    EXPECT_THAT(result.err, HasSubstr(std::string("vexmora-convert: ") + e.message));
  }
  const ProcessResult help = Run({"--help"});
  for (const char* option :
       {"--tonemap", "--sdr-white", "--peak", "--exposure", "--gamut", "--hdr", "--depth", "--verbose"}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }

  // No options are given for the mapping, so this fixes the defaults that the message must show:
  // SDR white at 203 nits and the bt2390 curve.
  ProcessResult result = Run({"-v", "--to", "png", "-o", "mapped", "scene.jxr"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("scene.jxr: HDR scRGB, peak "));
  EXPECT_THAT(result.err, HasSubstr("% above SDR white 203 nits: tone mapped (bt2390)"));
  // Another folder, since both runs would name their output scene.png and the bytes are compared
  // below.
  result = Run({"-v", "--tonemap", "clip", "--sdr-white", "80", "--depth", "8", "--to", "png", "-o",
                "clipped", "scene.jxr"});
  EXPECT_THAT(result.err, HasSubstr("above SDR white 80 nits: tone mapped (clip)"));
  // The messages could repeat the options without using them; differing files show that they reach
  // the pixels.
  EXPECT_NE(ReadFileBytes(dir / "mapped" / "scene.png"), ReadFileBytes(dir / "clipped" / "scene.png"));
  result = Run({"-v", "--to", "tif", "scene.jxr"});
  EXPECT_THAT(result.err, HasSubstr("scene.jxr: HDR, kept as HDR"));
  // The HDR line belongs to --verbose alone: the same conversion without it says nothing about
  // HDR.
  EXPECT_THAT(Run({"--to", "png", "-o", "quiet", "scene.jxr"}).err, Not(HasSubstr("HDR")));
}

// An animation's timing dropped by a format without it is said once a file.
TEST_F(Cli, VerboseSaysOnceWhenAnAnimationLosesItsTiming) {
  Place("other/dispose_bgnd.gif", "anim.gif");
  const std::string note = "anim.gif: animation delays and loop count dropped";
  ProcessResult result = Run({"-v", "--to", "tif", "anim.gif"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const size_t first = result.err.find(note);
  EXPECT_NE(first, std::string::npos) << result.err;
  // The second search starts one character after the first hit, so it finds any repetition, such
  // as one note for each frame.
  EXPECT_EQ(result.err.find(note, first + 1), std::string::npos) << result.err;
  // GIF to GIF keeps the timing, so the note must be absent. The output needs its own name, as
  // anim.gif is the input.
  result = Run({"-v", "--output", "again.gif", "anim.gif"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find(note), std::string::npos) << result.err;
}

// Transparency that the output cannot hold is flattened, and --verbose says so.
TEST_F(Cli, VerboseSaysWhenTransparencyIsFlattened) {
  Place("other/first_frame_transparency.gif", "clear.gif");
  // Only JPEG lacks an alpha channel here. The other three formats can store transparency, and the
  // note must not appear for them.
  const struct {
    const char* format;
    bool flattened;
  } cases[] = {{"jpg", true}, {"png", false}, {"tif", false}, {"hdp", false}};
  for (const auto& c : cases) {
    const ProcessResult result = Run({"-v", "--to", c.format, "clear.gif"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("clear.gif: transparency flattened") != std::string::npos, c.flattened)
        << c.format << ": " << result.err;
  }
}

}  // namespace
}  // namespace vexmora::test
