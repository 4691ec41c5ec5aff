// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Where the user manual lies: beside the executable in a build, in
// share/vexmora/ once installed (share/doc/vexmora/ where a packager put it
// with the documentation).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vexmora {

// The executable's folder up to and including its last '/'.
std::wstring ProgramDirectory(std::wstring_view executablePath);

// programDir + "Vexmora.pdf", then the installed copies in share/vexmora/
// and share/doc/vexmora/ beside programDir's folder.
std::array<std::wstring, 3> ManualCandidates(std::wstring_view programDir);

}  // namespace vexmora
