// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR codec through libopenexr.
#pragma once

#include <cstddef>

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateExrDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateExrEncoder(IWICBitmapEncoder** encoder);
bool LooksLikeExr(const BYTE* head, size_t size);

}  // namespace vexmora
