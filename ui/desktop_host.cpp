// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/desktop_host.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "ui/file_filter.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

class QtDesktopHost final : public DesktopHost {
 public:
  void ShowMessageBox(const MessageBoxRequest& request) override {
    QMessageBox box(request.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    ToQString(request.caption), ToQString(request.text), QMessageBox::Ok, request.owner);
    box.exec();
  }

  std::optional<std::vector<std::wstring>> GetOpenFileNames(const OpenFilesRequest& request) override {
    QStringList filters;
    for (const std::wstring& filter : QtNameFilters(request.filter)) filters << ToQString(filter);
    QFileDialog dialog(request.owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::wstring> paths;
    for (const QString& path : dialog.selectedFiles()) paths.push_back(ToWide(path));
    return paths;
  }

  // Qt starts the desktop's opener (xdg-open and the like) detached, with an
  // argument list and no shell.
  bool OpenDocument(const std::wstring& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
  }
};

}  // namespace

DesktopHost& DefaultDesktopHost() {
  static QtDesktopHost host;
  return host;
}

}  // namespace ui
