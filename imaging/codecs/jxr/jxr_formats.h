// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A (pixel formats of the container);
// jxrlib JXRGlue.h (the GUIDs) and JxrEncApp (the formats it encodes).

// Which pixel formats the codec reads and writes.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora::jxr {

// The table format a stored pixel format decodes to (CMYK stored directly
// reads as CMYK), or null when libjxr cannot decode it into the table.
const GUID* DecodedJxrFormat(const GUID& stored);

// requested when libjxr encodes it, otherwise the nearest format it does
// (same channels and precision, alpha kept, premultiplied kept so where
// libjxr has the format at that precision, else made straight).
GUID NegotiateJxrFormat(const GUID& requested);

}  // namespace vexmora::jxr
