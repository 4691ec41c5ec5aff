// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a dialog asks of the user and the desktop beyond its own window: the
// one seam through which tests answer in place of the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

enum class MessageIcon { None, Warning };

struct MessageBoxRequest {
  QWidget* owner;
  std::wstring text;
  std::wstring caption;
  MessageIcon icon;
  std::wstring details;  // behind the box's Show Details button; empty for none
};

struct OpenFilesRequest {
  QWidget* owner;
  std::wstring filter;  // "shown|patterns|...||", see file_filter.h
};

class DesktopHost {
 public:
  virtual ~DesktopHost() = default;
  // A modal box with one OK button; returns when it has been dismissed.
  virtual void ShowMessageBox(const MessageBoxRequest& request) = 0;
  // A modal file-open dialog allowing several files: their full paths in the
  // order the dialog reports them, or nothing when the user cancelled.
  virtual std::optional<std::vector<std::wstring>> GetOpenFileNames(const OpenFilesRequest& request) = 0;
  // Whether the desktop names an application to open files of this type
  // (such as "application/pdf") with.
  virtual bool HasDefaultApplication(const std::wstring& mimeType) = 0;
  // Hands the document to the desktop's default viewer without waiting for
  // it; false when no viewer could be started.
  virtual bool OpenDocument(const std::wstring& path) = 0;
  // A desktop notification (summary, then body), for news the user may be
  // looking elsewhere for; nothing when the desktop offers none.
  virtual void Notify(const std::wstring& summary, const std::wstring& body) = 0;
};

// Qt's message box and file dialog, the desktop's document opener and its
// notifications.
DesktopHost& DefaultDesktopHost();

}  // namespace ui
