// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>

#include "cli/formats.h"
#include "cli/hdr_options.h"
#include "cli/tiff_compression.h"
#include "conversion/batch_naming.h"
#include "conversion/program_identity.h"
#include "imaging/concurrency/core_budget.h"
#include "imaging/io/utf8.h"

namespace vexmora::cli {
namespace {

namespace fs = std::filesystem;

// A caption as the buttons show it, or its number with "dB" in any case or
// without: "44dB", "44db", "44".
std::optional<float> ParsePreset(const std::string& text) {
  std::string number = text;
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // A text of just "dB" is too short to be cut, stays as it is and matches no preset.
  if (number.size() > 2 && lower(number[number.size() - 2]) == 'd' && lower(number.back()) == 'b')
    number.resize(number.size() - 2);
  for (const QualityPreset& preset : kQualityPresets) {
    // Drops the last two characters, so each caption has to end in "dB". The comparison is of text
    // and not of numbers: "44.0" does not match "44".
    if (number == preset.caption.substr(0, preset.caption.size() - 2)) return preset.quality;
  }
  return std::nullopt;
}

// "0.40"
std::string QualityText(float quality) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", quality);
  return text;
}

// A whole number from 2 to 100 is most likely the quality in hundredths,
// as outputs are named: "0.40" for "40"; empty for anything else.
std::string QualityInHundredths(const std::string& text) {
  int hundredths = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hundredths);
  // 1 is left out because it is a valid quality as it stands. "0.4" and "40x" are refused because
  // the whole number ends before the text does.
  if (ec != std::errc() || end != text.data() + text.size() || hundredths < 2 || hundredths > 100) return {};
  return QualityText(static_cast<float>(hundredths) / 100.0f);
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
  // Without this "photo.tif" would pass as tif, since LoweredExtension takes what follows the '.'.
  if (text.find('.') != std::string::npos) return std::nullopt;
  const std::wstring extension = LoweredExtension(Utf8ToWide(text));  // no '.': the whole text
  if (!TargetCodec(extension)) return std::nullopt;
  return extension;
}

// Whether --output's extension and --to name one format (x.tiff and tif do).
bool SameFormat(const fs::path& output, const std::wstring& target) {
  // Compares the codec entries by address, so two extensions match when one codec writes both.
  // Both were checked when their options were read, so neither side is null when CheckCombination
  // asks.
  return TargetCodec(LoweredExtension(Utf8ToWide(output.filename().string()))) == TargetCodec(target);
}

std::optional<unsigned> ParseJobs(const std::string& text) {
  unsigned jobs = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  // The whole text has to be one number: "4x" ends early, "-1" is not read into an unsigned type,
  // and a number too large for it sets ec. 1024 itself is accepted.
  if (ec != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 1024) return std::nullopt;
  return jobs;
}

std::optional<unsigned> ParsePage(const std::string& text) {
  unsigned page = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  // Pages are counted from 1, so 0 is refused. How many pages a file has is not known here, so a
  // number past its end still passes.
  if (ec != std::errc() || end != text.data() + text.size() || page == 0) return std::nullopt;
  return page;
}

// One option: its names, whether it takes a value, its line in --help, and
// what it does to the parse; apply answers a usage error, or "" for none.
struct OptionRow {
  const char* longName;
  char shortName;         // 0 for none
  const char* valueName;  // null when it takes no value
  std::string help;       // '\n' starts a further line of help
  std::function<std::string(ParsedCommandLine&, const std::string& value)> apply;
};

// Sets the flag and answers "" for no error, so a row without a value can return this call
// straight from apply.
std::string Flag(bool& flag) {
  flag = true;
  return {};
}

// The parser and --help both read this one table, so a new option is added as one row. It is built
// on the first call and kept, so the pointers FindShort and FindLong return stay valid. The order
// of the rows is the order of --help, and of the names in the message on an ambiguous option.
const std::vector<OptionRow>& OptionTable() {
  static const std::vector<OptionRow> rows = {
      {"quality", 'q', "Q",
       "image quality from " + QualityText(kMinQuality) + " to " + QualityText(kMaxQuality) + " (default " +
           QualityText(kDefaultQuality) + ")",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         std::string error;
         const std::optional<float> quality = ParseQuality(value, error);
         // "40" is no valid quality but reads as hundredths, so the message offers 0.40; "abc"
         // gives no such guess and gets the message of ParseQuality.
         if (const std::string meant = QualityInHundredths(value); !quality && !meant.empty())
           return "--quality " + value + ": quality is 0.01-1.00; did you mean " + meant + "?";
         if (!quality) return "--quality " + value + ": " + error;
         parsed.options.quality = *quality;
         return {};
       }},
      {"preset", 'p', "P", "a preset quality: " + PresetCaptions() + "\n(the number alone will do)",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         const std::optional<float> quality = ParsePreset(value);
         if (!quality) return "--preset " + value + ": not one of " + PresetCaptions();
         // Writes the same field as --quality, so the later of the two on the command line wins.
         parsed.options.quality = *quality;
         return {};
       }},
      {"to", 't', "FORMAT", "write FORMAT from any image; FORMAT is an extension of\n" + TargetFormatList(),
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         // A refused format leaves the target empty; the error then ends the parse, and main stops
         // before the options are used.
         parsed.options.target = ParseTarget(value);
         if (!parsed.options.target)
           return "--to " + value + ": not a format we write (" + TargetFormatList() + ")";
         return {};
       }},
      {"lossless", 0, nullptr,
       "encode losslessly where the format can; HD Photo\noutputs are named as at quality 1.00",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.lossless); }},
      {"compression", 0, "METHOD",
       "how TIFF outputs store their pixels: " + TiffCompressionList() + "\n(default " +
           TiffCompressionName(Options{}.tiffCompression) + ")",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         const std::optional<TiffCompressionMethod> method = ParseTiffCompression(value);
         if (!method) return "--compression " + value + ": not one of " + TiffCompressionList();
         parsed.options.tiffCompression = *method;
         return {};
       }},
      {"output", 0, "FILE", "write the one input's output to FILE, in the format\nits extension names",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         const std::wstring name = Utf8ToWide(fs::path(value).filename().string());
         // A name without a '.' has to be tested by itself: LoweredExtension gives it back whole,
         // so a file called just "tif" would otherwise pass.
         if (name.find(L'.') == std::wstring::npos || !TargetCodec(LoweredExtension(name))) {
           return "--output " + value + ": not named as a format we write (" + TargetFormatList() + ")";
         }
         parsed.options.outputFile = value;
         return {};
       }},
      {"output-dir", 'o', "DIR", "write outputs into DIR (created if missing)",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         // An empty value comes from --output-dir= or from an empty argument after the option.
         if (value.empty()) return "--output-dir needs a folder";
         parsed.options.outputDir = value;
         return {};
       }},
      {"page", 0, "N", "convert only page N (from 1) of a multi-page file,\nor frame N of an animation",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         const std::optional<unsigned> page = ParsePage(value);
         if (!page) return "--page " + value + ": not a page number from 1";
         parsed.options.page = *page;
         return {};
       }},
      {"pages", 0, "each",
       "write each page of a multi-page file to a file of\nits own: stem-p1.ext, stem-p2.ext, ...",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         if (value != "each") return "--pages " + value + ": the one choice is --pages each";
         parsed.options.eachPage = true;
         return {};
       }},
      {"no-clobber", 0, nullptr, "leave an existing output alone (counted as skipped)",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.noClobber); }},
      {"recursive", 'r', nullptr,
       "convert the files inside folders at any depth, not\nonly those directly inside",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.recursive); }},
      {"files-from", 0, "FILE", "also convert the files named in FILE, one a line\n(- for standard input)",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         if (value.empty()) return "--files-from needs a file name (- for standard input)";
         parsed.options.filesFrom = value;
         return {};
       }},
      {"list-failed", 0, "FILE",
       "write the name of each file that failed to FILE,\none a line, for a rerun with --files-from",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         if (value.empty()) return "--list-failed needs a file name";
         parsed.options.failedList = value;
         return {};
       }},
      {"null", '0', nullptr,
       "names in --files-from and --list-failed end in NUL,\nas find -print0 writes them",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.nulSeparated); }},
      {"jobs", 'j', "N", "convert N files at once (default: the number of cores)",
       [](ParsedCommandLine& parsed, const std::string& value) -> std::string {
         const std::optional<unsigned> jobs = ParseJobs(value);
         if (!jobs) return "--jobs " + value + ": not a number from 1 to 1024";
         parsed.options.jobs = *jobs;
         return {};
       }},
      {"dry-run", 0, nullptr, "print each input and its output, touch nothing",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.dryRun); }},
      {"tonemap", 0, "OP",
       ToneMapOperatorList() + "\n(default " + ToneMapOperatorName(ToneMapSettings{}.op) +
           "; clip cuts what is above SDR white)",
       [](ParsedCommandLine& parsed, const std::string& value) {
         // The HDR setters do the whole check; what they answer is already the finished usage
         // error, with the option's name in it.
         return SetToneMapOperator(value, parsed.options.hdr);
       }},
      {"sdr-white", 0, "NITS",
       "the level SDR shows as white, " + std::to_string(int(kMinSdrWhiteNits)) + " to " +
           std::to_string(int(kMaxSdrWhiteNits)) + " (default " + std::to_string(int(kDefaultSdrWhiteNits)) +
           ");\nscene-referred images take 1.0",
       [](ParsedCommandLine& parsed, const std::string& value) {
         return SetSdrWhite(value, parsed.options.hdr);
       }},
      {"peak", 0, "auto|NITS",
       "the brightest level kept apart (default auto: the\n99.99th percentile of the image)",
       [](ParsedCommandLine& parsed, const std::string& value) {
         return SetPeak(value, parsed.options.hdr);
       }},
      {"exposure", 0, "STOPS", "brighten (or darken, below 0) HDR images before mapping",
       [](ParsedCommandLine& parsed, const std::string& value) {
         return SetExposure(value, parsed.options.hdr);
       }},
      {"gamut", 0, "MODE", "desaturate (default) or clip colours SDR cannot show",
       [](ParsedCommandLine& parsed, const std::string& value) {
         return SetGamut(value, parsed.options.hdr);
       }},
      {"hdr", 0, nullptr,
       "keep HDR images HDR: HD Photo outputs are\n64bppRGBAHalf scRGB, PNG/AVIF outputs BT.2100 PQ",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.hdr.keepHdr); }},
      {"depth", 0, "8|16", "SDR at 8 or 16 bits a channel for HDR images\n(PNG, TIFF)",
       [](ParsedCommandLine& parsed, const std::string& value) {
         return SetDepth(value, parsed.options.hdr);
       }},
      {"strip-metadata", 0, nullptr,
       "leave EXIF, GPS, XMP, IPTC and the descriptive tags\nout; the colour profile, resolution and "
       "orientation stay",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.stripMetadata); }},
      {"no-gps", 0, nullptr, "leave the GPS position out (EXIF and XMP), keep the\nrest of the metadata",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.noGps); }},
      {"verbose", 'v', nullptr,
       "also name every skipped file and why, and give a line\nper HDR image: its peak, the share above SDR "
       "white\nand what was done; and say when the output cannot hold\nan image's transparency (JPEG), its "
       "animation\ntiming (all but GIF) or its metadata",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.verbose); }},
      {"quiet", 's', nullptr, "no progress and no summary; failures are still reported",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.options.quiet); }},
      {"help", 'h', nullptr, "show this help and exit",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.help); }},
      {"version", 0, nullptr, "show the version and licence and exit",
       [](ParsedCommandLine& parsed, const std::string&) { return Flag(parsed.version); }},
  };
  return rows;
}

// Rows without a short name hold 0, which no letter of an argument can equal, since the strings of
// argv end there. The '0' of --null is the digit and so a different character.
const OptionRow* FindShort(char name) {
  for (const OptionRow& row : OptionTable()) {
    if (row.shortName == name) return &row;
  }
  return nullptr;
}

// An exact name, or the one option the name begins.
const OptionRow* FindLong(const std::string& name, std::string& error) {
  std::vector<const OptionRow*> candidates;
  for (const OptionRow& row : OptionTable()) {
    // An exact name wins at once, so one option can be the beginning of another: --page is found
    // although --pages begins with it, while --pag fits both and is ambiguous.
    if (name == row.longName) return &row;
    if (std::string_view(row.longName).starts_with(name)) candidates.push_back(&row);
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    error = "unknown option --" + name;
  } else {
    error = "option --" + name + " is ambiguous; it begins";
    for (const OptionRow* row : candidates) error += std::string(" --") + row->longName;
  }
  return nullptr;
}

// Reads argv once from left to right, with next_ as the place of the next argument. Long and
// Bundle move next_ on when they take a value from there, and Apply puts the row's answer into
// parsed_.error. The first error, --help or --version ends the loop through Finished. An object
// serves for a single Parse, which moves the result out.
class Parser {
 public:
  Parser(int argc, char** argv) : argc_(argc), argv_(argv) {}

  ParsedCommandLine Parse() {
    // The default for --jobs is set before the loop so that the option can replace it.
    parsed_.options.jobs = UsableCores();
    bool optionsEnded = false;
    for (next_ = 1; next_ < argc_ && !Finished();) {
      const std::string argument = argv_[next_++];
      // A lone "-" is an input, and so is everything after "--". Inputs and options may come in
      // any order.
      if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
        parsed_.options.inputs.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument.starts_with("--")) {
        Long(argument.substr(2));
      } else {
        Bundle(argument);
      }
    }
    // Left out after --help and --version, which need no input, and after an error, which it could
    // overwrite.
    if (!Finished()) CheckCombination();
    // parsed_ is a member, so without the move the return would copy it.
    return std::move(parsed_);
  }

 private:
  bool Finished() const { return !parsed_.error.empty() || parsed_.help || parsed_.version; }

  void Long(const std::string& text) {
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const OptionRow* row = FindLong(name, parsed_.error);
    if (!row) return;
    if (!row->valueName && equals != std::string::npos) {
      parsed_.error = std::string("option --") + row->longName + " takes no value";
      return;
    }
    if (!row->valueName) return Apply(*row, {});
    // Cut at the first '=', so the value may hold others: --output=a=b.tif gives a=b.tif. An empty
    // value, as in --output-dir=, is handed on for the row to judge.
    if (equals != std::string::npos) return Apply(*row, text.substr(equals + 1));
    if (next_ == argc_) {
      parsed_.error = std::string("option --") + row->longName + " needs a value";
      return;
    }
    // The next argument is the value whatever it looks like, so --exposure -2 works.
    Apply(*row, argv_[next_++]);
  }

  // -rj4, -q 0.5: letters until one that takes a value, which takes the rest
  // of the argument or else the next one.
  void Bundle(const std::string& argument) {
    // Starts after the '-'. Finished ends the bundle at an error and also at h or a flag like it,
    // so -hx shows the help without looking at x.
    for (size_t i = 1; i < argument.size() && !Finished(); ++i) {
      const OptionRow* row = FindShort(argument[i]);
      if (!row) {
        parsed_.error = "unknown option -" + argument.substr(i, 1);
        // In -x the option is the whole argument, so only a longer bundle is quoted: "unknown
        // option -x in -rx".
        if (argument.size() > 2) parsed_.error += " in " + argument;
        parsed_.error += " (a file whose name begins with '-' is written ./" + argument + " or after --)";
        return;
      }
      if (!row->valueName) {
        Apply(*row, {});
      } else if (i + 1 < argument.size()) {
        // A letter that takes a value has to come last: -j4r gives j the value "4r", which
        // ParseJobs refuses.
        return Apply(*row, argument.substr(i + 1));
      } else if (next_ == argc_) {
        parsed_.error = std::string("option -") + row->shortName + " needs a value";
        return;
      } else {
        return Apply(*row, argv_[next_++]);
      }
    }
  }

  // A success writes "" over error. Nothing is lost by it, as neither loop goes on once an error
  // is set.
  void Apply(const OptionRow& row, const std::string& value) { parsed_.error = row.apply(parsed_, value); }

  // Checks what a single option cannot see. It runs after the whole command line has been read, so
  // the order of the options does not matter, and the first rule that is broken is the one
  // reported.
  void CheckCombination() {
    Options& options = parsed_.options;
    // A --files-from list with no names in it passes here, as main reads the file only after the
    // parse.
    if (options.inputs.empty() && !options.filesFrom) {
      parsed_.error = "no input file or folder given";
    } else if (options.nulSeparated && !options.filesFrom && !options.failedList) {
      parsed_.error = "-0 is for the names of --files-from or --list-failed; give one of them";
    } else if (options.outputFile &&
               (options.inputs.size() != 1 || options.filesFrom || options.outputDir || options.recursive)) {
      parsed_.error =
          "--output names the output of one input file; give exactly one, without "
          "--files-from, --output-dir or --recursive";
    } else if (options.outputFile && options.target && !SameFormat(*options.outputFile, *options.target)) {
      // A --to that names the same format is allowed: --output x.tiff with --to tif passes, as one
      // codec writes both.
      parsed_.error = "--output " + options.outputFile->string() + " and --to " +
                      WideToUtf8(*options.target) + " name different formats; leave out --to";
    } else if (options.page && options.eachPage) {
      parsed_.error = "--page converts one page and --pages each every page; give one of them";
    }
  }

  int argc_;
  char** argv_;
  // Index in argv_ of the first argument not yet read; equal to argc_ when none is left.
  int next_ = 1;
  ParsedCommandLine parsed_;
};

// --help fits a terminal of this many columns.
constexpr size_t kHelpWidth = 80;

// words after line, which ends in column start, wrapped at spaces so no line
// passes kHelpWidth; further lines start with indent spaces.
std::string Wrapped(std::string line, size_t start, const std::string& words, size_t indent) {
  size_t column = start;
  bool first = true;
  for (size_t at = 0; at < words.size();) {
    // With no further space find gives npos, which min turns into the end of words; at then passes
    // the size and the loop stops.
    const size_t end = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, end - at);
    at = end + 1;
    // The 1 is the space before the word: at column 74 a word of 5 letters ends at 80 and stays,
    // one of 6 moves to a new line. The first word stays where it is however long, so a line is
    // not broken before it has any text.
    if (!first && column + 1 + word.size() > kHelpWidth) {
      line += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      line += ' ';
      ++column;
    }
    line += word;
    column += word.size();
    first = false;
  }
  return line;
}

// "  -q, --quality Q       " padded so every help text starts in one column.
std::string HelpLine(const OptionRow& row) {
  constexpr size_t kHelpColumn = 26;
  std::string line = row.shortName ? std::string("  -") + row.shortName + ", " : std::string(6, ' ');
  line += std::string("--") + row.longName;
  if (row.valueName) line += std::string(" ") + row.valueName;
  // "  -q, --quality Q" has 17 characters and gets 9 spaces to reach column 26. "
  // --compression METHOD" has 26 already, so it gets two spaces and its help starts at column 28.
  line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
  // Each '\n' of the help starts a line of its own; a line too long wraps.
  size_t at = 0;
  // With <= instead of <, an empty help still goes through once, and a '\n' at the very end gives
  // an empty last line.
  for (bool first = true; at <= row.help.size(); first = false) {
    const size_t end = std::min(row.help.find('\n', at), row.help.size());
    if (!first) line += "\n" + std::string(kHelpColumn, ' ');
    // The first line may start past kHelpColumn, so Wrapped is given its real length; later ones
    // start at the indent just written.
    const size_t start = first ? line.size() : kHelpColumn;
    line = Wrapped(std::move(line), start, row.help.substr(at, end - at), kHelpColumn);
    at = end + 1;
  }
  return line + "\n";
}

}  // namespace

std::optional<float> ParseQuality(const std::string& text, std::string& error) {
  float quality = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), quality);
  // Tested before the range, so "abc" and "0.5x" ask for a number. A number too large for a float,
  // such as 1e99, is read to its end and goes on to the range message.
  if (text.empty() || end != text.data() + text.size() || ec == std::errc::invalid_argument) {
    error = "Enter a number.";
    return std::nullopt;
  }
  // The test is negated because NaN fails every comparison: "nan" is read as a number and is
  // refused here, while quality < kMinQuality || quality > kMaxQuality would let it through.
  if (ec == std::errc::result_out_of_range || !(quality >= kMinQuality && quality <= kMaxQuality)) {
    char message[64];
    std::snprintf(message, sizeof message, "Enter a number between %.*g and %.*g.", 6, kMinQuality, 6,
                  kMaxQuality);
    error = message;
    return std::nullopt;
  }
  return quality;
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) { return Parser(argc, argv).Parse(); }

// The options come from OptionTable and the readable extensions from ImageFormatList, so those
// parts follow the tables. The opening paragraph is plain text: its example at quality 0.40 has to
// be changed by hand along with kDefaultQuality.
std::string HelpText() {
  std::string text =
      "Usage: vexmora-convert [OPTIONS] FILE|FOLDER...\n"
      "Convert TIFF and BMP images to HD Photo (JPEG XR), and HD Photo to TIFF.\n"
      "\n"
      "By default photo.tif and photo.bmp become photo-40.hdp at quality 0.40,\n"
      "photo.hdp becomes photo.tif; other images fail when named (convert them with\n"
      "--to) and are skipped inside folders, and files not named as images are\n"
      "skipped. Each output lies beside its input and replaces a file of that name;\n"
      "in a folder, the outputs of earlier runs are skipped as such. HDR images are\n"
      "tone mapped for SDR outputs (PNG, JPEG, BMP, GIF, integer TIFF); TIFF and HD\n"
      "Photo keep them HDR.\n"
      "\n";
  for (const OptionRow& row : OptionTable()) text += HelpLine(row);
  // Wrapped here from column 0 without an indent, as the length of the list depends on the codecs.
  text += "\n" + Wrapped("", 0, "Images are read from " + ImageFormatList() + ".", 0) +
          "\n"
          "Each failed file is named on standard error as 'vexmora-convert: FILE: reason'.\n"
          "Exit status: 0 when every convertible file was converted, 1 when any failed,\n"
          "2 for a usage error.\n";
  return text;
}

std::string VersionText() { return ProgramVersionText("vexmora-convert"); }

}  // namespace vexmora::cli
