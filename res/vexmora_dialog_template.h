// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include "ui/dialog_template.h"

// The main dialog, IDD_VEXMORA_DIALOG: 320 x 124 dialog units, controls in tab order.
extern const ui::DialogTemplate kVexmoraDialogTemplate;
