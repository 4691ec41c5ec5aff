// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dialog.h"

#include <QIcon>

#include "ui/data_exchange.h"
#include "ui/dialog_window.h"
#include "ui/icon.h"

namespace ui {

// Holds notifications back for its lifetime, so that a data exchange and the
// message it may show do not start handlers, or themselves, again.
class NotificationLock {
 public:
  // A count, not a flag, so locks can nest: notifications resume when the outermost one is gone.
  explicit NotificationLock(Dialog& dialog) : dialog_(dialog) { ++dialog_.notificationLocks_; }
  ~NotificationLock() { --dialog_.notificationLocks_; }
  NotificationLock(const NotificationLock&) = delete;
  NotificationLock& operator=(const NotificationLock&) = delete;

 private:
  Dialog& dialog_;
};

Dialog::Dialog(const DialogTemplate& dialogTemplate, DesktopHost& host)
    : template_(dialogTemplate), host_(host) {}

Dialog::~Dialog() {
  // The derived dialog is gone: what the window does as it closes reaches no handler.
  ++notificationLocks_;
  window_.reset();
}

int Dialog::DoModal() {
  Build();
  window_->exec();
  // Destroyed only after exec has returned; from here on, controls named by this dialog find no
  // widget and do nothing.
  window_.reset();
  return result_;
}

void Dialog::Create() {
  Build();
  window_->show();
  window_->activateWindow();
}

void Dialog::Build() {
  window_ = std::make_unique<DialogWindow>(*this, template_);
  // A result left from an earlier run would make Notifies drop everything, so it is cleared before
  // OnInitDialog and the new run.
  result_ = 0;
  // Called here and not from the constructor, where a derived dialog's override would not be
  // reached yet.
  const bool focusFirstTabStop = OnInitDialog();
  if (focusFirstTabStop && window_->FirstTabStop()) window_->FirstTabStop()->setFocus(Qt::TabFocusReason);
  window_->CentreOnScreen();
}

QWidget* Dialog::Window() const { return window_.get(); }

QWidget* Dialog::ControlWidget(int id) const { return window_ ? window_->Control(id) : nullptr; }

bool Dialog::UpdateData(bool saveAndValidate) {
  NotificationLock lock(*this);
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

void Dialog::UpdateWindow() {
  if (window_) window_->repaint();
}

void Dialog::EndDialog(int result) {
  // Set before done, so that what the closing window sends, such as an edit box losing the focus,
  // is already dropped by Notifies. It is also what DoModal returns, whatever exec gives back.
  result_ = result;
  // done hides the window without deleting it, so a handler called from one of its own widgets can
  // end the dialog.
  if (window_) window_->done(result);
}

void Dialog::MessageBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon,
                        const std::wstring& details) {
  host_.ShowMessageBox({window_.get(), text, caption, icon, details});
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnDropFiles(const std::vector<std::wstring>&) {}

void Dialog::SetIcon(const Icon& icon) {
  if (window_) window_->setWindowIcon(icon.qicon());
}

void Dialog::DragAcceptFiles(bool accept) {
  if (window_) window_->setAcceptDrops(accept);
}

std::optional<std::vector<std::wstring>> Dialog::GetOpenFileNames(const std::wstring& filter) {
  return host_.GetOpenFileNames({window_.get(), filter});
}

void Dialog::Dispatch(Notification notification, int id) {
  if (!Notifies()) return;
  // The first matching binding wins and ends the search, so a bound COMMAND with IDOK or IDCANCEL
  // replaces OnOK or OnCancel below. A handler must not call BindMessageMap: growing bindings_
  // could move the very function that is running.
  for (const Binding& binding : bindings_) {
    if (binding.notification == notification && binding.id == id) {
      binding.handler();
      return;
    }
  }
  if (notification == COMMAND && id == IDOK) OnOK();
  if (notification == COMMAND && id == IDCANCEL) OnCancel();
}

void Dialog::DropFiles(const std::vector<std::wstring>& paths) {
  if (Notifies()) OnDropFiles(paths);
}

}  // namespace ui
