// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

namespace ui {

// The application's busy cursor for the object's lifetime, over every window
// including message boxes.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ui
