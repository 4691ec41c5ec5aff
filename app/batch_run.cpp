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

constexpr size_t kListedFailures = 10;

}  // namespace

float EffectiveQuality(float stored) { return stored == 0.0f ? kDefaultQuality : stored; }

BatchOutcome RunBatch(std::span<const std::wstring> files, float quality, BatchSteps& steps) {
  BatchOutcome outcome;
  std::vector<std::optional<std::wstring>> outputs;
  std::vector<RunFile> run;
  for (const std::wstring& input : files) {
    outputs.push_back(BatchOutputPath(input, quality));
    run.push_back({WideToUtf8(input), outputs.back() ? WideToUtf8(*outputs.back()) : std::string()});
  }
  // A file that another of the selection writes, as a rerun over a folder's
  // files meets them, is left to that file.
  const std::vector<std::optional<size_t>> outputOf = OutputsAmongInputs(run);
  BatchOutputRule rule;
  for (size_t i = 0; i < run.size(); ++i) {
    if (!outputOf[i]) rule.AddInput(run[i].input);
  }
  const int count = static_cast<int>(files.size());
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i);
    const std::wstring& input = files[at];
    const std::optional<std::wstring>& output = outputs[at];
    // Shown before the extension is looked at, so skipped files count down too.
    steps.ShowProgress(input, count - i);
    // An image the rule has no output for fails rather than passing unseen under "Done".
    if (outputOf[at] || (!output && !IsImageName(input))) continue;
    ++outcome.convertible;
    outcome.otherImages |= !output;
    if (!output || !rule.Claim(run[at].input, run[at].output).empty() ||
        !steps.Convert(input, *output, quality)) {
      outcome.failed.push_back(input);
    }
  }
  return outcome;
}

std::wstring DoneMessage(const BatchOutcome& outcome) {
  std::wstring text = L"Done";
  if (outcome.failed.empty()) return text;
  text += L"\n\n" + std::to_wstring(outcome.failed.size()) + L" of " + std::to_wstring(outcome.convertible) +
          L" files could not be converted:";
  const size_t listed = std::min(outcome.failed.size(), kListedFailures);
  for (size_t i = 0; i < listed; ++i) text += L"\n" + outcome.failed[i];
  if (outcome.otherImages) {
    text +=
        L"\n\nThis window converts TIFF, BMP and HD Photo files; vexmora-convert --to converts other images.";
  }
  return text;
}

}  // namespace vexmora
