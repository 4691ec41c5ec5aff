// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a press of "Convert" does with the selection, apart from the window:
// each file in order is shown, named, and converted when its extension is ours.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "conversion/conversion_defaults.h"

namespace vexmora {

// A stored quality of exactly zero stands for the default.
float EffectiveQuality(float stored);

class BatchSteps {
 public:
  virtual ~BatchSteps() = default;
  // The file being worked on and how many remain, itself included.
  virtual void ShowProgress(const std::wstring& input, int remaining) = 0;
  // False when the file could not be converted.
  virtual bool Convert(const std::wstring& input, const std::wstring& output, float quality) = 0;
};

struct BatchOutcome {
  int convertible = 0;               // files named as images, whether the rule converts them or not
  std::vector<std::wstring> failed;  // those of them that were not converted, in order
  bool otherImages = false;          // some failed for being images the rule does not convert
};

BatchOutcome RunBatch(std::span<const std::wstring> files, float quality, BatchSteps& steps);

// The closing box's text: "Done", and when files failed a blank line,
// "N of M files could not be converted:" and the first ten of them, then
// where other images can be converted when some of them were such.
std::wstring DoneMessage(const BatchOutcome& outcome);

}  // namespace vexmora
