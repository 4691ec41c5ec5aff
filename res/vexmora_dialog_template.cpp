// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "res/vexmora_dialog_template.h"

#include "res/resource.h"

namespace {

using ui::ControlKind;
using ui::IDC_STATIC;

// Left to right the presets read 35dB to 56dB; the tab order is this table's.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_BROWSE, ControlKind::PushButton, L"...", 275, 9, 35, 14},
    {IDC_INPUT_FILE, ControlKind::Edit, L"", 116, 9, 157, 14},
    {IDC_CONVERT, ControlKind::PushButton, L"Convert", 275, 97, 35, 22},
    {IDC_QUALITY, ControlKind::Edit, L"", 116, 28, 193, 14},
    {IDC_STATIC, ControlKind::StaticLeft, L"Image Quality 0.01 ... 1.00 :", 7, 28, 105, 14},
    {IDC_STATIC, ControlKind::StaticLeft, L"Converting Methods : TIF -> HDP, BMP -> HDP, HDP -> TIF", 14, 97,
     196, 22},
    {IDC_STATIC, ControlKind::GroupBox, L"PreSet Image Quality", 7, 67, 306, 27},
    {IDC_PRESET_41DB, ControlKind::PushButton, L"41dB", 86, 76, 35, 14},
    {IDC_PRESET_44DB, ControlKind::PushButton, L"44dB", 124, 76, 35, 14},
    {IDC_PRESET_47DB, ControlKind::PushButton, L"47dB", 162, 76, 35, 14},
    {IDC_PRESET_50DB, ControlKind::PushButton, L"50dB", 200, 76, 35, 14},
    {IDC_PRESET_53DB, ControlKind::PushButton, L"53dB", 238, 76, 35, 14},
    {IDC_PRESET_38DB, ControlKind::PushButton, L"38dB", 49, 76, 35, 14},
    {IDC_PRESET_35DB, ControlKind::PushButton, L"35dB", 12, 76, 35, 14},
    {IDC_STATIC, ControlKind::StaticCentre, L"Input Image Quality or Select and Push a Preset Button", 1, 48,
     267, 14},
    {IDC_STATIC, ControlKind::StaticLeft, L"Input File (TIF, BMP or HDP) : ", 7, 9, 105, 14},
    {IDC_OPEN_HELP, ControlKind::PushButton, L"Help", 275, 48, 35, 14},
    {IDC_FILE_COUNT, ControlKind::StaticCentre, L"0", 215, 102, 56, 13},
    {IDC_STATIC, ControlKind::GroupBox, L"Files", 213, 94, 58, 26},
    {IDC_PRESET_56DB, ControlKind::PushButton, L"56dB", 275, 76, 35, 14},
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without that include a
// const at namespace scope would be private to this file and its users would not link. The size
// has to hold the furthest edges in kControls: the preset group box ends at 7 + 306 = 313 across
// and the Files box at 94 + 26 = 120 down, inside 320 x 124. Moving an entry in the table changes
// the tab order, not the layout: the 35dB button stands leftmost at x = 12 but comes after 53dB
// and 38dB when tabbing.
const ui::DialogTemplate kVexmoraDialogTemplate{IDD_VEXMORA_DIALOG, L" Vexmora", 320, 124, kControls};
