// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/vexmora_app.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/vexmora_dlg.h"
#include "conversion/program_identity.h"
#include "imaging/com/com.h"

CVexmoraApp::CVexmoraApp() : ui::WinApp(vexmora::kDesktopId) {}

CVexmoraApp::~CVexmoraApp() = default;

void CVexmoraApp::ReportNoDisplay() {
  std::fputs("vexmora: no display to open the window on; vexmora-convert converts without one\n", stderr);
}

bool CVexmoraApp::InitInstance() {
  // Help and the version were answered before the toolkit started; what is
  // left once it has taken its own options is files, or a mistake.
  const vexmora::AppCommandLine commandLine = vexmora::ParseAppCommandLine(ui::CommandLineArguments());
  if (commandLine.action == vexmora::AppCommandLine::Action::UsageError) {
    std::fprintf(stderr, "vexmora: %s\nTry 'vexmora --help' for more information.\n",
                 commandLine.error.c_str());
    SetExitStatus(2);
    return false;
  }
  CoInitialize(nullptr);
  {
    CVexmoraDlg dlg;
    dlg.SelectAtStart(commandLine.files);
    dlg.DoModal();
  }  // the dialog, and with it the imaging factory, is gone before COM
  CoUninitialize();
  return false;
}
