// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include "ui/icon.h"

// The application icon IDR_MAINFRAME: 32 x 32 in 256 colours, and 48, 64,
// 128 and 256 pixels square in full colour, drawn by the build.
extern const ui::IconResource kMainFrameIcon;
