// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Runs the built vexmora-convert as a process and collects what it said.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexmora::test {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the converter in folder with the arguments; standard error is a file,
// or the terminal side of a pseudo-terminal when onTerminal (then err holds
// what the terminal showed, standard output included). Standard input reads
// standardInput, except on the terminal.
ProcessResult RunConverter(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                           bool onTerminal = false, const std::string& standardInput = {});

}  // namespace vexmora::test
