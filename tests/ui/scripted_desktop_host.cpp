// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/ui/scripted_desktop_host.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include "tests/ui/qt_test_support.h"

namespace vexmora::test {

// Stands in for the desktop in tests: each call is recorded in a public list, and the answer comes
// from fields the test sets beforehand. File dialogs use up a queue of answers from the front, and
// an empty queue counts as a cancel. Message boxes return at once unless the test asks for real
// windows that take the focus.
void ScriptedDesktopHost::ShowMessageBox(const ui::MessageBoxRequest& request) {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  messages.push_back({request.text, request.caption, request.icon, request.owner != nullptr,
                      cursor != nullptr && cursor->shape() == Qt::WaitCursor, request.details});
  if (!boxesTakeFocus) return;
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdWString(request.caption),
                  QString::fromStdWString(request.text), QMessageBox::Ok, request.owner);
  // Shown without a modal loop, so no one has to dismiss it; the owner is activated afterwards to
  // get the focus back.
  ActivateWindow(&box);
  box.hide();
  if (request.owner) ActivateWindow(request.owner);
}

std::optional<std::vector<std::wstring>> ScriptedDesktopHost::GetOpenFileNames(
    const ui::OpenFilesRequest& request) {
  fileDialogFilters.push_back(request.filter);
  if (fileDialogAnswers.empty()) return std::nullopt;
  FileDialogAnswer answer = std::move(fileDialogAnswers.front());
  fileDialogAnswers.pop_front();
  // A cancelled answer is used up too, and its paths are ignored.
  if (!answer.confirmed) return std::nullopt;
  return std::move(answer.paths);
}

bool ScriptedDesktopHost::HasDefaultApplication(const std::wstring& mimeType) {
  defaultApplicationQueries.push_back(mimeType);
  return hasDefaultApplication;
}

bool ScriptedDesktopHost::OpenDocument(const std::wstring& path) {
  openedDocuments.push_back(path);
  return openSucceeds;
}

void ScriptedDesktopHost::Notify(const std::wstring& summary, const std::wstring& body) {
  notifications.emplace_back(summary, body);
}

}  // namespace vexmora::test
