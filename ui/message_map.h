// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A dialog's message table: which member handles which notification of which
// control, or which command.
#pragma once

namespace ui {

enum class Notification {
  Clicked,    // a push button was pressed
  KillFocus,  // an edit box lost the keyboard focus
  Command,    // a command: IDOK, IDCANCEL, ID_HELP
};

inline constexpr Notification BN_CLICKED = Notification::Clicked;
inline constexpr Notification EN_KILLFOCUS = Notification::KillFocus;
inline constexpr Notification COMMAND = Notification::Command;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int ID_HELP = 0xE146;  // F1

template <class D>
struct MessageEntry {
  Notification notification;
  int id;
  void (D::*handler)();
};

}  // namespace ui
