// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The application object and the program's entry: one WinApp exists before
// main runs; RunWinApp starts the toolkit and hands over to its InitInstance.
#pragma once

#include <string>

namespace ui {

class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Runs the application; the process ends when it returns.
  virtual bool InitInstance() = 0;
};

// The exit status is 0: the application sets none of its own.
int RunWinApp(int argc, char** argv);

// The running executable's full path.
std::wstring ExecutablePath();

// The application's name, as message boxes show it: the executable's file
// name without its extension.
std::wstring AppName();

}  // namespace ui
