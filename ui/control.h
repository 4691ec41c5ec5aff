// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A dialog's control, named by the dialog and the control's ID, so it never
// outlives its window: with no window every operation does nothing.
#pragma once

#include <string>
#include <string_view>

namespace ui {

class Dialog;

class Control {
 public:
  Control() = default;
  Control(const Dialog& dialog, int id) : dialog_(&dialog), id_(id) {}

  std::wstring GetWindowText() const;
  // Replaces the text at once; the screen follows with the next paint.
  void SetWindowText(std::wstring_view text);
  void SetFocus();

 protected:
  const Dialog* dialog_ = nullptr;
  int id_ = 0;
};

class Edit : public Control {
 public:
  using Control::Control;
  // Selects characters start to end; end -1 selects to the end of the text.
  void SetSel(int start, int end);
};

class Static : public Control {
 public:
  using Control::Control;
};

}  // namespace ui
