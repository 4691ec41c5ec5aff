// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The application object and the program's entry: one WinApp exists before
// main runs; RunWinApp starts the toolkit and hands over to its InitInstance.
#pragma once

#include <string>
#include <vector>

namespace ui {

class WinApp {
 public:
  // desktopId: the desktop file's id ("org.example.App" for
  // org.example.App.desktop), which the windows carry as their application
  // id so the desktop matches them to it; empty for none.
  explicit WinApp(std::string desktopId = {});
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Runs the application; the process ends when it returns.
  virtual bool InitInstance() = 0;

  // Says on standard error, in one line, that no window can open because no
  // display answers; the process then ends with status 1.
  virtual void ReportNoDisplay();

  const std::string& DesktopId() const { return desktopId_; }

 protected:
  // The process's exit status, 0 unless set.
  void SetExitStatus(int status) { exitStatus_ = status; }

 private:
  friend int RunWinApp(int argc, char** argv);
  std::string desktopId_;
  int exitStatus_ = 0;
};

// Starts the toolkit, which takes its own options out of the command line,
// and runs the application. The exit status is the application's, 0 unless
// it set one, or 1 after ReportNoDisplay when there is no display to start on.
int RunWinApp(int argc, char** argv);

// The command line's arguments after the program's name, without those the
// toolkit took; empty before RunWinApp.
std::vector<std::string> CommandLineArguments();

// The application id for X11 (the class of WM_CLASS) and Wayland (app_id).
void SetDesktopId(const std::string& desktopId);

// The running executable's full path.
std::wstring ExecutablePath();

// The application's name, as message boxes show it: the executable's file
// name without its extension.
std::wstring AppName();

}  // namespace ui
