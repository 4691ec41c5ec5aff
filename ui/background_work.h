// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A dialog's long command run on a thread of its own while the window stays
// painted: the window takes no input meanwhile, and a command that takes a
// while shows a progress bar with a Cancel button over it.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace ui {

class Dialog;
class ProgressBox;

struct ProgressText {
  std::wstring caption;
  std::wstring label;       // what the work does, above the bar
  std::wstring cancelling;  // the label once Cancel was pressed
};

class BackgroundWork {
 public:
  // total: the bar's full count; the bar shows once the work has run for
  // longer than delay.
  BackgroundWork(Dialog& owner, ProgressText text, int total, std::chrono::milliseconds delay);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Runs work on a thread of its own and returns once it has returned and
  // every call it posted has run; meanwhile the event loop runs, the window
  // is painted, takes no input and sends its handlers no notifications.
  // Cancel asks the work to stop through its token. False when the work
  // ended by an exception.
  bool Run(const std::function<void(std::stop_token)>& work);
  // From the work's thread: call runs on the window's thread, in the order
  // posted, before Run returns.
  void Post(std::function<void()> call);
  // On the window's thread: how much of the total is done.
  void SetProgress(int done);
  bool Cancelled() const { return cancelled_; }
  // Whether the window or its progress bar was active as the work ended:
  // the user was looking.
  bool EndedInForeground() const { return endedInForeground_; }

 private:
  Dialog& owner_;
  ProgressText text_;
  int total_;
  std::chrono::milliseconds delay_;
  std::unique_ptr<QObject> context_;  // lives on the window's thread: posted calls run there
  std::unique_ptr<ProgressBox> box_;
  std::stop_source stop_;
  bool cancelled_ = false;
  bool endedInForeground_ = false;
};

}  // namespace ui
