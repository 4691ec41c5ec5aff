// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Identifiers of the dialog template, its controls and the application icon.
#pragma once

inline constexpr int IDD_VEXMORA_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_BROWSE = 1000;
inline constexpr int IDC_INPUT_FILE = 1001;
inline constexpr int IDC_CONVERT = 1003;
inline constexpr int IDC_QUALITY = 1004;
inline constexpr int IDC_PRESET_41DB = 1007;
inline constexpr int IDC_PRESET_44DB = 1008;
inline constexpr int IDC_PRESET_47DB = 1009;
inline constexpr int IDC_PRESET_50DB = 1010;
inline constexpr int IDC_PRESET_53DB = 1011;
inline constexpr int IDC_PRESET_38DB = 1012;
inline constexpr int IDC_PRESET_35DB = 1013;
inline constexpr int IDC_OPEN_HELP = 1014;
inline constexpr int IDC_FILE_COUNT = 1015;
inline constexpr int IDC_PRESET_56DB = 1016;
