// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The desktop seam answered by a test: message boxes recorded, file dialogs
// answered from a script, documents "opened" into a list.
#pragma once

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/desktop_host.h"

namespace ui {
inline void PrintTo(MessageIcon icon, std::ostream* os) {
  *os << (icon == MessageIcon::Warning ? "Warning" : "None");
}
}  // namespace ui

namespace vexmora::test {

struct ShownMessage {
  std::wstring text;
  std::wstring caption;
  ui::MessageIcon icon;
  bool ownedByDialog;  // the box's owner was a window
  bool waitCursor;     // the application's busy cursor was on
  std::wstring details;
};

class ScriptedDesktopHost : public ui::DesktopHost {
 public:
  void ShowMessageBox(const ui::MessageBoxRequest& request) override;
  std::optional<std::vector<std::wstring>> GetOpenFileNames(const ui::OpenFilesRequest& request) override;
  bool HasDefaultApplication(const std::wstring& mimeType) override;
  bool OpenDocument(const std::wstring& path) override;
  void Notify(const std::wstring& summary, const std::wstring& body) override;

  std::vector<ShownMessage> messages;
  // Answers for the file dialogs to come, in order; none left means cancel.
  struct FileDialogAnswer {
    bool confirmed;
    std::vector<std::wstring> paths;
  };
  std::deque<FileDialogAnswer> fileDialogAnswers;
  std::vector<std::wstring> fileDialogFilters;
  std::vector<std::wstring> openedDocuments;
  bool openSucceeds = true;
  std::vector<std::wstring> defaultApplicationQueries;
  bool hasDefaultApplication = true;
  // Desktop notifications, summary and body.
  std::vector<std::pair<std::wstring, std::wstring>> notifications;
  // Each box is a real window that takes the keyboard focus while shown,
  // as a modal box does, before it is dismissed.
  bool boxesTakeFocus = false;
};

}  // namespace vexmora::test
