// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/win_app.h"

#include <errno.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/qt_text.h"

namespace ui {
namespace {

WinApp* current = nullptr;
std::vector<std::string> arguments;

constexpr int kNoDisplayStatus = 1;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether the toolkit has a display to try: one named in the environment,
// or a platform chosen by the user, who then knows what it needs.
bool DisplayNamed(int argc, char** argv) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) return true;
  return std::any_of(argv, argv + argc, [](const char* argument) {
    return std::strcmp(argument, "-platform") == 0 || std::strcmp(argument, "--platform") == 0;
  });
}

[[noreturn]] void EndWithoutDisplay() {
  if (current) current->ReportNoDisplay();
  std::fflush(stderr);
  _exit(kNoDisplayStatus);
}

// While the toolkit starts: its complaints about the display are held back,
// and a display it cannot reach ends the program with one line of ours
// instead of its advice to reinstall.
QtMessageHandler outerHandler = nullptr;
QStringList heldMessages;

void StartingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) EndWithoutDisplay();
  if (type != QtFatalMsg && context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
    heldMessages << qFormatLogMessage(type, context, message);
    return;
  }
  outerHandler(type, context, message);
}

}  // namespace

void WinApp::ReportNoDisplay() {
  // Before the toolkit has started, so by the C library's name for the program.
  std::fprintf(stderr, "%s: no display to open a window on\n", program_invocation_short_name);
}

WinApp::WinApp(std::string desktopId) : desktopId_(std::move(desktopId)) { current = this; }

WinApp::~WinApp() {
  if (current == this) current = nullptr;
}

int RunWinApp(int argc, char** argv) {
  if (current && !current->DesktopId().empty()) SetDesktopId(current->DesktopId());
  if (!DisplayNamed(argc, argv)) EndWithoutDisplay();
  outerHandler = qInstallMessageHandler(StartingHandler);
  QApplication application(argc, argv);  // removes the options it knows from argv
  qInstallMessageHandler(outerHandler);
  for (const QString& message : std::as_const(heldMessages))
    std::fprintf(stderr, "%s\n", qPrintable(message));
  heldMessages.clear();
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
