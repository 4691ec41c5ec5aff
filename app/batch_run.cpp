// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/batch_run.h"

#include <algorithm>

#include "conversion/batch_naming.h"
#include "conversion/batch_output_rule.h"
#include "imaging/io/utf8.h"

namespace vexmora {
namespace {

constexpr size_t kListedFailures = 10;

}  // namespace

float EffectiveQuality(float stored) { return stored == 0.0f ? kDefaultQuality : stored; }

BatchOutcome RunBatch(std::span<const std::wstring> files, float quality, BatchSteps& steps) {
  BatchOutcome outcome;
  BatchOutputRule outputs;
  for (const std::wstring& input : files) outputs.AddInput(WideToUtf8(input));
  const int count = static_cast<int>(files.size());
  for (int i = 0; i < count; ++i) {
    const std::wstring& input = files[static_cast<size_t>(i)];
    // Shown before the extension is looked at, so skipped files count down too.
    steps.ShowProgress(input, count - i);
    const std::optional<std::wstring> output = BatchOutputPath(input, quality);
    // An image the rule has no output for fails rather than passing unseen under "Done".
    if (!output && !IsImageName(input)) continue;
    ++outcome.convertible;
    outcome.otherImages |= !output;
    if (!output || !outputs.Claim(WideToUtf8(input), WideToUtf8(*output)).empty() ||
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
