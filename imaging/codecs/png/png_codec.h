// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The PNG codec through libpng.
#pragma once

#include <cstddef>

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreatePngDecoder(IWICBitmapDecoder** decoder);
HRESULT CreatePngEncoder(IWICBitmapEncoder** encoder);
bool LooksLikePng(const BYTE* head, size_t size);

}  // namespace vexmora
