// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-convert: the dialog's conversion for scripts and large batches.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/failure_list.h"
#include "cli/file_list.h"
#include "cli/hdr_options.h"
#include "cli/metadata_options.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/terminal_text.h"
#include "conversion/batch_runner.h"
#include "imaging/concurrency/thread_pool.h"
#include "imaging/io/standard_descriptors.h"
#include "imaging/pixels/limits.h"

namespace {

using namespace vexmora::cli;

// Runs one conversion from the command line to the exit status. main parses the arguments, checks
// the environment, adds the names of --files-from to the inputs, plans the whole batch and opens
// the list of failures, so usage errors are reported before any image is converted. The plan then
// goes to DryRun, which prints it, or to Convert, which hands the files to convert to RunBatch and
// counts what its observer is told. A list of failures that could not be written turns a good run
// into a failed one.
constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

int UsageError(const std::string& message) {
  // A message can quote what the user typed or a file's name, so it goes through TerminalSafe as a
  // whole; the line breaks around it are added afterwards.
  std::fprintf(stderr, "vexmora-convert: %s\nTry 'vexmora-convert --help' for more information.\n",
               TerminalSafe(message).c_str());
  return kUsageError;
}

// The imaging layer falls back on its default for a limit it cannot read;
// here a mistyped one is the user's to correct.
std::string CheckEnvironment() {
  for (const auto& [name, unit] :
       {std::pair{vexmora::kMaxPixelsSetting, "pixels"}, std::pair{vexmora::kMaxMemorySetting, "bytes"}}) {
    const char* text = std::getenv(name);
    if (text && !vexmora::ParseLimitSetting(text)) {
      return std::string(name) + "=" + text + ": not a positive whole number of " + unit;
    }
  }
  return {};
}

// The names of --list-failed as each failure is known; a list that could
// not be written in full fails the run.
class FailedNames {
 public:
  // Without --list-failed the name stays empty and Open is not called, yet Convert still calls Add
  // and Close, so FailureList has to accept both while it has no file.
  explicit FailedNames(const std::optional<std::string>& name) : name_(name ? *name : std::string()) {}
  // Puts an empty list in place of whatever was at its name.
  bool Open(char separator, std::string& error) { return file_.Open(name_, separator, error); }
  void Add(const std::string& input, Progress& progress) {
    if (std::string error; !file_.Add(input, error)) Broke(error, progress);
  }
  // Closes the list; the exit status as a list that held every name leaves it.
  int Close(int status, Progress& progress) {
    if (std::string error; !file_.Close(error)) Broke(error, progress);
    // broken_ is not reset, so a failed Add counts here even when Close itself succeeds; status 0
    // then becomes 1.
    return broken_ ? kSomeFailed : status;
  }

 private:
  void Broke(const std::string& error, Progress& progress) {
    broken_ = true;
    progress.Note(name_, "the list of failed files could not be written (" + error +
                             "); it lacks the names from here on");
  }

  std::string name_;
  FailureList file_;
  bool broken_ = false;
};

void ReportSkips(const std::vector<PlannedFile>& plan, const Options& options, Progress& progress) {
  if (!options.verbose) return;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Skip) progress.Skipped(file.input, file.reason);
  }
}

// Touches nothing: the list of failed files is not written either.
int DryRun(const std::vector<PlannedFile>& plan, const Options& options) {
  Progress progress(0, false);
  ReportSkips(plan, options, progress);
  const bool onTerminal = isatty(STDOUT_FILENO);
  size_t convert = 0;
  size_t refused = 0;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Convert) {
      // Exact names for a pipe, safe ones for a terminal.
      const std::string input = onTerminal ? TerminalSafe(file.input) : file.input;
      const std::string output = onTerminal ? TerminalSafe(file.output) : file.output;
      std::printf("%s -> %s\n", input.c_str(), output.c_str());
      ++convert;
    } else if (file.action == PlannedFile::Action::Refuse) {
      progress.Failed(file.input, file.reason);
      ++refused;
    }
  }
  if (!options.quiet) {
    // What is neither to convert nor refused counts as skipped: of 10 planned files with 7 to
    // convert and 1 refused, 2 are skipped.
    std::fprintf(stderr, "%zu to convert, %zu failed, %zu skipped\n", convert, refused,
                 plan.size() - convert - refused);
  }
  return refused ? kSomeFailed : kAllConverted;
}

// Only files planned as Convert become jobs, so a job number is an index into work and not into
// plan. Refused files are reported and listed before the batch starts, and skipped ones are just
// counted.
int Convert(const std::vector<PlannedFile>& plan, const Options& options, FailedNames& failedList) {
  std::vector<vexmora::BatchJob> work;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Convert) work.push_back({file.input, file.output, file.page});
  }
  Progress progress(work.size(), !options.quiet && isatty(STDERR_FILENO));
  ReportSkips(plan, options, progress);
  size_t failed = 0;
  size_t skipped = 0;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Refuse) {
      progress.Failed(file.input, file.reason);
      failedList.Add(file.input, progress);
      ++failed;
    } else if (file.action == PlannedFile::Action::Skip) {
      ++skipped;
    }
  }
  size_t converted = 0;
  // Takes a job number to its input name. work must not change while the batch runs, since the
  // observer reads it by index.
  const auto input = [&](size_t job) { return std::string(work[job].input); };
  const vexmora::BatchObserver observer{[&](size_t job) { progress.Started(input(job)); },
                                        [&](size_t job, const std::string& reason) {
                                          // An empty reason marks success. A failed job is both
                                          // reported and added to the list, and Finished is called
                                          // for either result.
                                          if (reason.empty()) {
                                            ++converted;
                                          } else {
                                            ++failed;
                                            progress.Failed(input(job), reason);
                                            failedList.Add(input(job), progress);
                                          }
                                          progress.Finished();
                                        },
                                        // The frames of a file come in turn: a note that the frame before had
                                        // already is not said again.
                                        [&, lastFile = std::string(), lastNote = std::string()](
                                            size_t job, const vexmora::HdrFrameReport& frame) mutable {
                                          if (!options.verbose) return;
                                          std::string note = DescribeHdrFrame(frame);
                                          // The input name is compared and not the job, so jobs
                                          // with the same input share this memory too. Only the
                                          // last note is kept: the notes A, A, B, A of one file
                                          // are shown as A, B, A.
                                          if (work[job].input == lastFile && note == lastNote) return;
                                          progress.Note(input(job), note);
                                          lastFile = input(job);
                                          lastNote = std::move(note);
                                        },
                                        [&](size_t job, const MetadataLoss& loss) {
                                          if (options.verbose)
                                            progress.Note(input(job), DescribeMetadataLoss(loss));
                                        }};
  // The values fill EncoderSettings by position, so a field added in its middle shifts those after
  // it.
  const vexmora::EncoderSettings settings{options.lossless,          vexmora::kBatchCompressionQuality,
                                          options.quality,           options.hdr,
                                          MetadataPolicyOf(options), options.tiffCompression};
  vexmora::RunBatch(work, settings, options.jobs, observer);
  // The list is closed before the progress is ended, because a failure to close is still reported
  // through progress.
  const int status = failedList.Close(failed ? kSomeFailed : kAllConverted, progress);
  progress.Done();
  if (!options.quiet) std::fprintf(stderr, "%s\n", Summary(converted, failed, skipped).c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before any file is opened: a new file takes the lowest free descriptor, so with
  // standard error closed it could receive the messages.
  if (!vexmora::OpenStandardDescriptors()) return kSomeFailed;
  vexmora::CapAllocatorArenas();
  ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  // Parsing stops at the first error, --help or --version, so --help before a mistyped option
  // still shows the help, and after it the error is reported.
  if (!parsed.error.empty()) return UsageError(parsed.error);
  if (parsed.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kAllConverted;
  }
  if (parsed.version) {
    std::fputs(VersionText().c_str(), stdout);
    return kAllConverted;
  }
  // Comes after --help and --version, so both work even with a mistyped limit.
  if (const std::string error = CheckEnvironment(); !error.empty()) return UsageError(error);
  Options& options = parsed.options;
  if (options.filesFrom) {
    std::string error;
    std::optional<std::vector<std::string>> names =
        ReadFileList(*options.filesFrom, options.nulSeparated, error);
    if (!names) return UsageError("--files-from " + *options.filesFrom + ": " + error);
    // These names follow those of the command line and are not read as options, so one that begins
    // with '-' stays a name.
    options.inputs.insert(options.inputs.end(), std::make_move_iterator(names->begin()),
                          std::make_move_iterator(names->end()));
  }
  const std::vector<PlannedFile> plan = PlanBatch(options);
  FailedNames failedList(options.failedList);
  if (options.failedList) {
    const std::string& name = *options.failedList;
    // Checked against the plan before Open, which replaces whatever is at that name. A dry run
    // makes this check too, but opens nothing.
    if (std::string refusal = FailureListRefusal(name, plan); !refusal.empty())
      return UsageError("--list-failed " + name + ": " + refusal);
    std::string error;
    if (!options.dryRun && !failedList.Open(options.nulSeparated ? '\0' : '\n', error))
      return UsageError("--list-failed " + name + ": " + error);
  }
  return options.dryRun ? DryRun(plan, options) : Convert(plan, options, failedList);
}
