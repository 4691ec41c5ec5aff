// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Whether one image file holds exactly another's pixels, however its format
// lays them out: how a file that could be an original or a lossless output
// of another file is told to be the latter.
#pragma once

#include <string>

namespace vexmora {

// True when copy decodes to as many frames as original, each of the same
// size with the same values in original's pixel format; false when anything
// differs or either file cannot be read.
bool SamePixels(const std::wstring& original, const std::wstring& copy);

}  // namespace vexmora
