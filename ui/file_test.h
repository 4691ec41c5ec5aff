// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include <string>

namespace ui {

// True when path (absolute, or relative to the working folder) names an
// existing regular file that this process can open for reading. Nothing is read.
bool TestOpenForReading(const std::wstring& path);

}  // namespace ui
