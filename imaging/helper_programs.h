// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Where the codecs' helper programs (the HD Photo and JPEG XL decode helpers) are found.
// Our own programs find them from their own folder; a plugin loaded into
// another program (an image viewer) names the folder our programs are
// installed in instead.
#pragma once

#include <filesystem>

namespace vexmora {

// The helpers from now on are those for programs in programDir (beside
// them in the build tree, else where the install puts them), where they
// exist there; false, and nothing changed, where they do not.
bool FindHelpersFrom(const std::filesystem::path& programDir);

}  // namespace vexmora
