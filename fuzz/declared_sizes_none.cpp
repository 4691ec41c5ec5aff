// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Formats whose pixel data states no sizes of its own to hold a decode to.
#include "fuzz/declared_sizes.h"

namespace vexmora::fuzz {

bool DeclaredSizesHold(const uint8_t*, size_t) { return true; }

}  // namespace vexmora::fuzz
