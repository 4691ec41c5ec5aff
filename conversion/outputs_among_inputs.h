// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A run over a folder meets what its earlier runs wrote there: X-40.hdp
// beside X.tif. Such a file is the output of another file of the run; it is
// left to be written again by that file's conversion, not converted in turn,
// which would breed X-40.tif, X-40-40.hdp, ... on every run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexmora {

struct RunFile {
  std::string input;   // as the run was given it
  std::string output;  // where the run writes its output; empty for none
};

// For each file, the index of another file of the run whose output it is.
// The quality in an HD Photo output's name (photo-40.hdp) marks it as ours.
// An output that differs from its input only in the extension (photo.tif
// beside photo.hdp) may as well be an original of the user's that the input
// was made from elsewhere: it is taken for an output only when it holds
// exactly the input's pixels, so writing it again loses nothing.
std::vector<std::optional<size_t>> OutputsAmongInputs(std::span<const RunFile> files);

}  // namespace vexmora
