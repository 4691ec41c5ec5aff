// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// File names as a terminal may safely show them: a name can hold any byte
// but '/' and NUL, and escape sequences in one would be obeyed.
#pragma once

#include <string>
#include <string_view>

namespace vexmora::cli {

// Control characters (C0, DEL, C1) and bytes that are not UTF-8 become \xHH,
// a backslash becomes \\; everything else is kept as it is.
std::string TerminalSafe(std::string_view text);

}  // namespace vexmora::cli
