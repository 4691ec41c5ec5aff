// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Who the programs say they are: the desktop's id for the dialog, and the
// version text both programs answer --version with.
#pragma once

#include <string>
#include <string_view>

namespace vexmora {

// The desktop file's id (io.github.vexmora.Vexmora.desktop), which the
// window's application id must equal for the desktop to match them.
inline constexpr const char* kDesktopId = "io.github.vexmora.Vexmora";

// "vexmora-convert 0.1.0" and the copyright and licence lines.
std::string ProgramVersionText(std::string_view program);

}  // namespace vexmora
