// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What `vexmora` is asked for on its command line: the files to start with
// (as a desktop's "Open with" passes them), or help or the version, answered
// on the terminal without a window.
#pragma once

#include <string>
#include <vector>

namespace vexmora {

struct AppCommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  std::vector<std::wstring> files;  // for Run: absolute, in the given order
  std::string error;                // for UsageError
};

// The arguments after the program's name. --help, -h or --version before
// "--" answers whatever else is given (the first of them decides); otherwise
// an option is an error. Relative names are taken from the current folder,
// as a drop would give them.
AppCommandLine ParseAppCommandLine(const std::vector<std::string>& arguments);

std::string AppHelpText();

}  // namespace vexmora
