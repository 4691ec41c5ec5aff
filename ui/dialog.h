// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The dialog base: a window built from a template, a message table routing
// its controls' notifications to member handlers, data exchange between the
// controls and members, and the modal loop. Derived dialogs see no Qt.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/desktop_host.h"
#include "ui/dialog_template.h"
#include "ui/message_map.h"

class QWidget;

namespace ui {

class DataExchange;
class DialogWindow;
class Icon;

class Dialog {
 public:
  Dialog(const DialogTemplate& dialogTemplate, DesktopHost& host);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Shows the dialog and runs its loop until it closes: IDOK or IDCANCEL.
  // The window is gone when it returns.
  int DoModal();
  // Builds and shows the window without a loop of its own, for tests to
  // drive; the window then lives until the dialog object does.
  void Create();
  // How the dialog ended: IDOK, IDCANCEL, or 0 while it is open.
  int Result() const { return result_; }

  // The window and a control's widget, while the window exists.
  QWidget* Window() const;
  QWidget* ControlWidget(int id) const;

  // Runs DoDataExchange; false when a check failed (the user has been told).
  bool UpdateData(bool saveAndValidate = true);
  Control GetDlgItem(int id) const { return Control(*this, id); }
  // Paints pending changes before returning, for handlers that keep the
  // thread busy.
  void UpdateWindow();
  void EndDialog(int result);
  DesktopHost& Host() const { return host_; }
  void MessageBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon = MessageIcon::None,
                  const std::wstring& details = {});

 protected:
  // Runs after the controls exist and before the window shows; true puts the
  // focus on the first tab stop. The base loads the members into the controls.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  // Enter in an edit box: the data saved and checked, then closed if they pass.
  virtual void OnOK();
  // Esc and the close box: closed at once.
  virtual void OnCancel();
  // Local paths of files and folders dropped on the window, in the drop's
  // order; only once DragAcceptFiles has been called.
  virtual void OnDropFiles(const std::vector<std::wstring>& paths);

  // The window's icon; the desktop picks the size it shows.
  void SetIcon(const Icon& icon);
  void DragAcceptFiles(bool accept = true);
  // The multi-select file-open dialog, owned by this one.
  std::optional<std::vector<std::wstring>> GetOpenFileNames(const std::wstring& filter);

  template <class D>
  void BindMessageMap(std::span<const MessageEntry<D>> entries) {
    for (const MessageEntry<D>& entry : entries) {
      bindings_.push_back({entry.notification, entry.id,
                           [this, handler = entry.handler] { (static_cast<D*>(this)->*handler)(); }});
    }
  }

 private:
  friend class BackgroundWork;
  friend class DialogWindow;
  friend class NotificationLock;

  struct Binding {
    Notification notification;
    int id;
    std::function<void()> handler;
  };

  // The window with its controls, after OnInitDialog, not yet shown.
  void Build();
  // Notifications from the window; dropped while a data exchange runs and
  // once the dialog has ended.
  void Dispatch(Notification notification, int id);
  void DropFiles(const std::vector<std::wstring>& paths);
  bool Notifies() const { return notificationLocks_ == 0 && result_ == 0; }

  const DialogTemplate& template_;
  DesktopHost& host_;
  std::vector<Binding> bindings_;
  std::unique_ptr<DialogWindow> window_;
  int notificationLocks_ = 0;
  int result_ = 0;
};

}  // namespace ui
