// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/vexmora_app.h"
#include "conversion/program_identity.h"
#include "imaging/concurrency/thread_pool.h"
#include "imaging/io/standard_descriptors.h"

// Exists before main runs, as the application object must.
CVexmoraApp theApp;

int main(int argc, char** argv) {
  if (!vexmora::OpenStandardDescriptors()) return 1;
  vexmora::CapAllocatorArenas();
  // Answered on the terminal before the toolkit starts, so they need no display.
  const vexmora::AppCommandLine commandLine =
      vexmora::ParseAppCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
  if (commandLine.action == vexmora::AppCommandLine::Action::Help) {
    std::fputs(vexmora::AppHelpText().c_str(), stdout);
    return 0;
  }
  if (commandLine.action == vexmora::AppCommandLine::Action::Version) {
    std::fputs(vexmora::ProgramVersionText("vexmora").c_str(), stdout);
    return 0;
  }
  return ui::RunWinApp(argc, argv);
}
