// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Where the user manual lies: beside the executable in a build, in the
// documentation folder once installed.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vexmora {

// The executable's folder up to and including its last '/'.
std::wstring ProgramDirectory(std::wstring_view executablePath);

// programDir + "Vexmora.pdf", then the installed copy in
// share/doc/vexmora/ beside programDir's folder.
std::array<std::wstring, 2> ManualCandidates(std::wstring_view programDir);

}  // namespace vexmora
