// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Served helpers waiting for their next file, of every kind (program and
// limits) the process has started; at most one a core.
#pragma once

#include <string>

#include "imaging/codecs/jxr/helper/jxr_helper_child.h"

namespace vexmora::jxr {

struct IdleJxrHelper {
  JxrHelperChild child;
  std::string kind;  // program and limits
  unsigned filesServed = 0;
};

// One of that kind, if one waits.
bool TakeIdleJxrHelper(const std::string& kind, IdleJxrHelper* helper);
// False, with the helper ended, when as many wait as there are cores.
bool PutIdleJxrHelper(IdleJxrHelper helper);

}  // namespace vexmora::jxr
