// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/desktop_host.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "ui/desktop_notification.h"
#include "ui/file_filter.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

constexpr int kQueryTimeoutMs = 5000;

class QtDesktopHost final : public DesktopHost {
 public:
  void ShowMessageBox(const MessageBoxRequest& request) override {
    QMessageBox box(request.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    ToQString(request.caption), ToQString(request.text), QMessageBox::Ok, request.owner);
    if (!request.details.empty()) box.setDetailedText(ToQString(request.details));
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

  // The opener (xdg-open) starts whether or not anything can show the file,
  // so the desktop's own tool is asked first; without it there is no opener.
  bool HasDefaultApplication(const std::wstring& mimeType) override {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), ToQString(mimeType)});
    if (!query.waitForFinished(kQueryTimeoutMs)) {
      query.kill();
      query.waitForFinished();
      return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
  }

  // Qt starts the desktop's opener (xdg-open and the like) detached, with an
  // argument list and no shell.
  bool OpenDocument(const std::wstring& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
  }

  void Notify(const std::wstring& summary, const std::wstring& body) override {
    SendDesktopNotification(ToQString(summary), ToQString(body));
  }
};

}  // namespace

DesktopHost& DefaultDesktopHost() {
  static QtDesktopHost host;
  return host;
}

}  // namespace ui
