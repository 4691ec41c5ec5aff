// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/batch_run.h"

#include <algorithm>

#include "conversion/batch_naming.h"
#include "conversion/batch_output_rule.h"
#include "conversion/outputs_among_inputs.h"
#include "imaging/io/utf8.h"

namespace vexmora {
namespace {

// Plans a batch before it runs, keeps its tally while it runs, and words the result. The
// DialogBatch constructor sorts the selection into jobs, entries that have already failed and
// entries left out. Started and Finished then report by job index, while Due and Outcome answer
// for the selection's entries, with two index tables linking them. There is no locking here, so
// calls have to come from one thread at a time. Outcome is read once the run has ended, and the
// message functions work from that snapshot alone.
constexpr size_t kListedFailures = 10;
constexpr wchar_t kOtherImage[] = L"not a TIFF, BMP or HD Photo image";

std::wstring FailureLine(const FailedFile& file) { return file.input + L": " + file.reason; }

std::wstring CountOfFiles(int count) { return std::to_wstring(count) + (count == 1 ? L" file" : L" files"); }

}  // namespace

float EffectiveQuality(float stored) { return stored == 0.0f ? kDefaultQuality : stored; }

DialogBatch::DialogBatch(std::span<const std::wstring> files, float quality)
    : files_(files), jobOfFile_(files.size(), -1), reasons_(files.size()) {
  for (const std::wstring& input : files) {
    const std::optional<std::wstring> output = BatchOutputPath(input, quality);
    names_.push_back({WideToUtf8(input), output ? WideToUtf8(*output) : std::string()});
  }
  // A file that another of the selection writes, as a rerun over a folder's
  // files meets them, is left to that file.
  const std::vector<std::optional<size_t>> outputOf = OutputsAmongInputs(names_);
  // Filled in a pass of its own, so the rule knows these inputs before the first Claim.
  BatchOutputRule rule;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!outputOf[i]) rule.AddInput(names_[i].input);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const bool hasOutput = !names_[i].output.empty();
    // An image the rule has no output for fails rather than passing unseen under "Done".
    if (outputOf[i] || (!hasOutput && !IsImageName(files[i]))) continue;
    // Counted before the output and refusal tests, so files that fail without a job still belong
    // to the M in "N of M files".
    ++convertible_;
    if (!hasOutput) {
      otherImages_ = true;
      reasons_[i] = kOtherImage;
      continue;
    }
    if (const std::string refusal = rule.Claim(names_[i].input, names_[i].output); !refusal.empty()) {
      reasons_[i] = Utf8ToWide(refusal);
      continue;
    }
    // The size before the push is the new job's index. For a.tif, notes.txt, b.bmp with both
    // images accepted, jobOfFile_ becomes {0, -1, 1} and fileOfJob_ {0, 2}.
    jobOfFile_[i] = static_cast<int>(fileOfJob_.size());
    fileOfJob_.push_back(i);
  }
  // The names are all in place: the jobs may view them now.
  for (const size_t file : fileOfJob_) jobs_.push_back({names_[file].input, names_[file].output});
  started_.assign(jobs_.size(), false);
}

// Stops at the first entry whose job has not started, so entries come out in the selection's order
// even if jobs start in another. With two files, if job 1 starts first, a call returns nothing;
// once job 0 has started, the next call returns both.
std::vector<size_t> DialogBatch::Due() {
  std::vector<size_t> due;
  while (nextDue_ < files_.size()) {
    const int job = jobOfFile_[nextDue_];
    if (job >= 0 && !started_[static_cast<size_t>(job)]) break;
    due.push_back(nextDue_++);
  }
  return due;
}

void DialogBatch::Started(size_t job) { started_[job] = true; }

void DialogBatch::Finished(size_t job, const std::string& reason) {
  ++done_;
  if (reason.empty()) {
    ++converted_;
  } else {
    reasons_[fileOfJob_[job]] = Utf8ToWide(reason);
  }
}

BatchOutcome DialogBatch::Outcome() const {
  BatchOutcome outcome;
  outcome.convertible = convertible_;
  outcome.converted = converted_;
  outcome.otherImages = otherImages_;
  // Refused files have no job and do not count here. With 5 jobs and 3 finished the batch counts
  // as cancelled, and the 2 unfinished files, having no reason, stay out of failed.
  outcome.cancelled = done_ < static_cast<int>(jobs_.size());
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!reasons_[i].empty()) outcome.failed.push_back({files_[i], reasons_[i]});
  }
  return outcome;
}

std::wstring DoneMessage(const BatchOutcome& outcome) {
  std::wstring text = L"Done";
  if (outcome.cancelled) {
    text = L"Cancelled\n\n" + std::to_wstring(outcome.converted) + L" of " +
           CountOfFiles(outcome.convertible) + L" were converted; the others were left as they were.";
  }
  if (outcome.failed.empty()) return text;
  text += L"\n\n" + std::to_wstring(outcome.failed.size()) + L" of " + CountOfFiles(outcome.convertible) +
          L" could not be converted:";
  const size_t listed = std::min(outcome.failed.size(), kListedFailures);
  for (size_t i = 0; i < listed; ++i) text += L"\n" + FailureLine(outcome.failed[i]);
  if (listed < outcome.failed.size()) {
    text +=
        L"\nand " + std::to_wstring(outcome.failed.size() - listed) + L" more (Show Details lists them all)";
  }
  if (outcome.otherImages) {
    text +=
        L"\n\nThis window converts TIFF, BMP and HD Photo files; vexmora-convert --to converts other images.";
  }
  return text;
}

std::wstring FailureDetails(const BatchOutcome& outcome) {
  // The same limit as in DoneMessage: 12 failures give 10 lines and "and 2 more" there and the
  // full list here, while 10 or fewer give nothing here.
  if (outcome.failed.size() <= kListedFailures) return {};
  std::wstring details;
  for (const FailedFile& file : outcome.failed) details += FailureLine(file) + L"\n";
  return details;
}

BatchNotification DoneNotification(const BatchOutcome& outcome) {
  const std::wstring summary = outcome.cancelled ? L"Conversion cancelled" : L"Conversion done";
  std::wstring body =
      std::to_wstring(outcome.converted) + L" of " + CountOfFiles(outcome.convertible) + L" converted";
  if (!outcome.failed.empty()) body += L", " + std::to_wstring(outcome.failed.size()) + L" failed";
  return {summary, body};
}

}  // namespace vexmora
