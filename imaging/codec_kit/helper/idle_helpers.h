// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Served helpers waiting for their next file, of every kind (program and
// limits) the process has started; at most one a core.
#pragma once

#include <string>

#include "imaging/codec_kit/helper/helper_child.h"

namespace vexmora {

struct IdleHelper {
  HelperChild child;
  std::string kind;  // program and limits
  unsigned filesServed = 0;
};

// One of that kind, if one waits.
bool TakeIdleHelper(const std::string& kind, IdleHelper* helper);
// False, with the helper ended, when as many wait as there are cores.
bool PutIdleHelper(IdleHelper helper);
// Ends every helper that waits (they end on their own when the process does).
void EndIdleHelpers();

}  // namespace vexmora
