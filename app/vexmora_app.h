// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// CVexmoraApp: starts COM, runs the dialog modally, and ends with it.
#pragma once

#include "ui/win_app.h"

class CVexmoraApp : public ui::WinApp {
 public:
  CVexmoraApp();
  ~CVexmoraApp() override;

  // Always false: the application has no loop of its own after the dialog.
  bool InitInstance() override;
  // Points at the converter, which needs no display.
  void ReportNoDisplay() override;
};

extern CVexmoraApp theApp;
