// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/win_app.h"

#include <QApplication>
#include <QFileInfo>

#include "ui/qt_text.h"

namespace ui {
namespace {

WinApp* current = nullptr;

}  // namespace

WinApp::WinApp() { current = this; }

WinApp::~WinApp() {
  if (current == this) current = nullptr;
}

int RunWinApp(int argc, char** argv) {
  QApplication application(argc, argv);
  if (current) current->InitInstance();
  return 0;
}

std::wstring ExecutablePath() { return ToWide(QCoreApplication::applicationFilePath()); }

std::wstring AppName() {
  return ToWide(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

}  // namespace ui
