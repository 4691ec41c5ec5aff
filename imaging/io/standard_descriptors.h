// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A program started with standard input, output or error closed would hand
// that descriptor to the first file it opens, and its messages would land in
// that file (an image being written). Each program's main calls this first.
#pragma once

namespace vexmora {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; false
// when one stays closed (then the program must not go on).
bool OpenStandardDescriptors();

}  // namespace vexmora
