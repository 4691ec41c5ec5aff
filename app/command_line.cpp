// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/command_line.h"

#include <filesystem>
#include <system_error>

#include "imaging/io/utf8.h"

namespace vexmora {

// Sorts the arguments in one pass into files, a request for help or the version, or an error. Help
// and version return at once, even after an unknown option, because an error is only noted while
// the scan goes on. The first error is the one kept, and files are no longer collected after it.
// main uses the result before the toolkit starts, and CVexmoraApp::InitInstance parses again what
// the toolkit leaves.
AppCommandLine ParseAppCommandLine(const std::vector<std::string>& arguments) {
  AppCommandLine parsed;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      return {AppCommandLine::Action::Help, {}, {}};
    } else if (!optionsEnded && argument == "--version") {
      return {AppCommandLine::Action::Version, {}, {}};
    } else if (!optionsEnded && argument.size() > 1 && argument.starts_with('-')) {
      if (parsed.action != AppCommandLine::Action::UsageError) {
        parsed = {AppCommandLine::Action::UsageError, {}, "unknown option " + argument};
      }
    } else if (parsed.action == AppCommandLine::Action::Run) {
      std::error_code ec;
      // The file need not exist; if no absolute path can be formed, the argument is kept as typed.
      const std::filesystem::path absolute = std::filesystem::absolute(argument, ec);
      parsed.files.push_back(Utf8ToWide(ec ? argument : absolute.string()));
    }
  }
  return parsed;
}

// The limit of 1000 is written out in the text, so it has to follow CVexmoraDlg::kMaxFiles.
std::string AppHelpText() {
  return "Usage: vexmora [FILE...]\n"
         "Convert TIFF and BMP images to HD Photo (JPEG XR), and HD Photo to TIFF, in a\n"
         "window: choose the files, set the quality, press Convert.\n"
         "\n"
         "The FILEs given, up to 1000, are selected when the window opens, as if they\n"
         "had been dropped on it.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and licence and exit\n"
         "\n"
         "The window's Help button opens the manual; vexmora-convert converts without a\n"
         "window, for scripts and large batches.\n";
}

}  // namespace vexmora
