// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// In the decode helper, whether an allocation was refused: libjxl asks
// plain malloc for buffers its memory manager never sees, and reports a
// refusal as a bad file. Under the helper's address-space limit a refusal
// means the file needs more memory than the budget allows.
#pragma once

namespace vexmora::jxl {

// Since the last call.
bool AllocationRefused();

}  // namespace vexmora::jxl
