// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a run will do with each file it was given: convert it to a named
// output, skip it, or refuse it with a reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace vexmora::cli {

// Names are kept as strings: a path object holds a parsed copy of each of its
// components besides, several times the name's size, and a run may plan
// millions of files.
struct PlannedFile {
  enum class Action { Convert, Skip, Refuse };
  Action action;
  std::string input;
  std::string output;                           // for Convert, and for a Skip whose output exists
  std::string reason;                           // for Skip and Refuse
  std::optional<unsigned> page = std::nullopt;  // for Convert: the one page (from 1), else all
};

// A folder gives the files directly inside it, with --recursive those at any
// depth, walked in name order so a run's order does not depend on the file
// system's. With --pages each, a file of several pages is planned as one
// conversion a page (its pages counted as it is planned), each output named
// by PageOutputPath; a file of one page keeps its own name.
std::vector<PlannedFile> PlanBatch(const Options& options);

}  // namespace vexmora::cli
