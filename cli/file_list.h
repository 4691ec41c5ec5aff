// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The names of --files-from: one a line, or each ended by NUL as find
// -print0 and GNU parallel write them, so any name can be given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexmora::cli {

// The names in the file ("-" is standard input) in their order, empty ones
// left out; nothing, with error set, when it cannot be read.
std::optional<std::vector<std::string>> ReadFileList(const std::string& file, bool nulSeparated,
                                                     std::string& error);

}  // namespace vexmora::cli
