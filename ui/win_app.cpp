// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/win_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>

#include "ui/qt_text.h"

namespace ui {
namespace {

WinApp* current = nullptr;
std::vector<std::string> arguments;

}  // namespace

WinApp::WinApp(std::string desktopId) : desktopId_(std::move(desktopId)) { current = this; }

WinApp::~WinApp() {
  if (current == this) current = nullptr;
}

int RunWinApp(int argc, char** argv) {
  if (current && !current->DesktopId().empty()) SetDesktopId(current->DesktopId());
  QApplication application(argc, argv);  // removes the options it knows from argv
  arguments.assign(argv + std::min(argc, 1), argv + argc);
  if (!current) return 0;
  current->InitInstance();
  return current->exitStatus_;
}

std::vector<std::string> CommandLineArguments() { return arguments; }

void SetDesktopId(const std::string& desktopId) {
  // X11 takes the class of WM_CLASS from the application name, Wayland's
  // app_id from the desktop file name.
  QCoreApplication::setApplicationName(QString::fromStdString(desktopId));
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktopId));
}

std::wstring ExecutablePath() { return ToWide(QCoreApplication::applicationFilePath()); }

std::wstring AppName() {
  return ToWide(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

}  // namespace ui
