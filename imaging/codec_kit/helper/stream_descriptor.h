// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A stream's bytes as a descriptor a helper can read with pread: the file's
// own descriptor when there is one (duplicated), else an anonymous copy of
// the whole stream. Either way the caller owns the descriptor.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT StreamDescriptor(IStream* stream, int* fd);

}  // namespace vexmora
