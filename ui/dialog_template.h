// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A dialog described as data: the window's caption and size, and its controls
// in tab order, all positions in dialog units.
#pragma once

#include <span>

namespace ui {

enum class ControlKind { PushButton, Edit, StaticLeft, StaticCentre, GroupBox };

// Controls without an ID of their own carry this one.
inline constexpr int IDC_STATIC = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const wchar_t* caption;
  int x, y, cx, cy;
};

struct DialogTemplate {
  int id;
  const wchar_t* caption;
  int cx, cy;
  std::span<const ControlTemplate> controls;
};

}  // namespace ui
