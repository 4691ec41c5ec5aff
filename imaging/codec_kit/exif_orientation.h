// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// CIPA DC-008 (Exif 2.32), 4.5.4 and 4.6.4 (Orientation, tag 274, in the
// 0th IFD); TIFF 6.0, section 2 (file structure).

// The orientation an EXIF block states: what a JPEG or PNG frame needs of
// EXIF to be shown the right way up. It reads IFD0 alone, so damage
// elsewhere in the block, which fails the whole tree's read, leaves it.
#pragma once

#include <cstddef>

#include "imaging/com/interfaces.h"

namespace vexmora {

// The Orientation of the 0th IFD of a TIFF structure (as PNG's eXIf holds
// it, or a JPEG APP1 payload after its header): 1..8, or 0 when the block
// states none or a value EXIF does not define. Every offset is checked
// against size.
UINT ReadExifOrientation(const BYTE* tiff, size_t size);

}  // namespace vexmora
