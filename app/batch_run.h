// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a press of "Convert" does with the selection, apart from the window:
// which files convert to what, which fail before they start, the countdown
// the window shows as the batch runner starts them, and the closing words.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "conversion/batch_runner.h"
#include "conversion/conversion_defaults.h"
#include "conversion/outputs_among_inputs.h"

namespace vexmora {

// A stored quality of exactly zero stands for the default.
float EffectiveQuality(float stored);

struct FailedFile {
  std::wstring input;
  std::wstring reason;
  bool operator==(const FailedFile&) const = default;
};

struct BatchOutcome {
  int convertible = 0;             // files named as images, whether the rule converts them or not
  int converted = 0;               // of them
  std::vector<FailedFile> failed;  // those not converted, in the selection's order
  bool otherImages = false;        // some failed for being images the rule does not convert
  bool cancelled = false;          // stopped before every file was converted
};

class DialogBatch {
 public:
  DialogBatch(std::span<const std::wstring> files, float quality);
  DialogBatch(const DialogBatch&) = delete;
  DialogBatch& operator=(const DialogBatch&) = delete;

  // The files to convert, in the selection's order.
  std::span<const BatchJob> Jobs() const { return jobs_; }
  std::span<const std::wstring> Files() const { return files_; }

  // The selection's entries whose turn has come since the last call, in
  // order, each once; an entry's turn comes when its file has started, or for
  // one that does not convert, with the entry before it.
  std::vector<size_t> Due();
  void Started(size_t job);
  // reason: empty when the file was converted.
  void Finished(size_t job, const std::string& reason);
  // Jobs finished, converted or not.
  int Done() const { return done_; }
  BatchOutcome Outcome() const;

 private:
  std::span<const std::wstring> files_;
  std::vector<RunFile> names_;  // per file, for the jobs to view; no output for those the rule has none for
  std::vector<BatchJob> jobs_;
  std::vector<size_t> fileOfJob_;
  std::vector<int> jobOfFile_;         // -1 for a file that does not convert
  std::vector<bool> started_;          // per job
  std::vector<std::wstring> reasons_;  // per file: why it failed; empty when it did not
  int convertible_ = 0;
  bool otherImages_ = false;
  size_t nextDue_ = 0;
  int done_ = 0;
  int converted_ = 0;
};

// The closing box's text: "Done" (or "Cancelled" with how far the batch
// got), and when files failed a blank line, "N of M files could not be
// converted:" and the first ten with their reasons, then where other images
// can be converted when some of them were such.
std::wstring DoneMessage(const BatchOutcome& outcome);
// Every failed file with its reason when the box lists only the first ten;
// else empty.
std::wstring FailureDetails(const BatchOutcome& outcome);

// What a desktop notification says of a batch: a summary and a body.
struct BatchNotification {
  std::wstring summary;
  std::wstring body;
};
BatchNotification DoneNotification(const BatchOutcome& outcome);

}  // namespace vexmora
