// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-convert: the dialog's conversion for scripts and large batches.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/batch_runner.h"
#include "cli/options.h"
#include "cli/progress.h"

namespace {

using namespace vexmora::cli;

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vexmora-convert: %s\nTry 'vexmora-convert --help' for more information.\n",
               message.c_str());
  return kUsageError;
}

int DryRun(const std::vector<PlannedFile>& plan, const Options& options) {
  size_t convert = 0;
  size_t refused = 0;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Convert) {
      std::printf("%s -> %s\n", file.input.c_str(), file.output.c_str());
      ++convert;
    } else if (file.action == PlannedFile::Action::Refuse) {
      std::fprintf(stderr, "vexmora-convert: %s: %s\n", file.input.c_str(), file.reason.c_str());
      ++refused;
    }
  }
  if (!options.quiet) {
    std::fprintf(stderr, "%zu to convert, %zu failed, %zu skipped\n", convert, refused,
                 plan.size() - convert - refused);
  }
  return refused ? kSomeFailed : kAllConverted;
}

int Convert(const std::vector<PlannedFile>& plan, const Options& options) {
  std::vector<const PlannedFile*> work;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Convert) work.push_back(&file);
  }
  Progress progress(work.size(), !options.quiet && isatty(STDERR_FILENO));
  size_t failed = 0;
  size_t skipped = 0;
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Refuse) {
      progress.Failed(file.input.string(), file.reason);
      ++failed;
    } else if (file.action == PlannedFile::Action::Skip) {
      ++skipped;
    }
  }
  size_t converted = 0;
  const BatchObserver observer{[&](const PlannedFile& file) { progress.Started(file.input.string()); },
                               [&](const PlannedFile& file, const std::string& reason) {
                                 if (reason.empty()) {
                                   ++converted;
                                 } else {
                                   ++failed;
                                   progress.Failed(file.input.string(), reason);
                                 }
                                 progress.Finished();
                               }};
  const EncoderSettings settings{options.lossless, 0.5f, options.quality};
  RunBatch(work, settings, options.jobs, observer);
  progress.Done();
  if (!options.quiet) std::fprintf(stderr, "%s\n", Summary(converted, failed, skipped).c_str());
  return failed ? kSomeFailed : kAllConverted;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kAllConverted;
  }
  if (parsed.version) {
    std::printf("vexmora-convert %s\n", VEXMORA_VERSION);
    return kAllConverted;
  }
  if (!parsed.error.empty()) return UsageError(parsed.error);
  const std::vector<PlannedFile> plan = PlanBatch(parsed.options);
  return parsed.options.dryRun ? DryRun(plan, parsed.options) : Convert(plan, parsed.options);
}
