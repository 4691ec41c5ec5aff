// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The GIF codec through giflib.
#pragma once

#include <cstddef>

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateGifDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateGifEncoder(IWICBitmapEncoder** encoder);
bool LooksLikeGif(const BYTE* head, size_t size);

}  // namespace vexmora
