// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The BMP codec's entry points for the codec table.
#pragma once

#include <cstddef>

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateBmpDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateBmpEncoder(IWICBitmapEncoder** encoder);
// "BM" at the start.
bool LooksLikeBmp(const BYTE* head, size_t size);

}  // namespace vexmora
