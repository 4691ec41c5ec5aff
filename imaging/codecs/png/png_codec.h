// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The PNG codec through libpng.
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& PngCodec();

HRESULT CreatePngDecoder(IWICBitmapDecoder** decoder);
HRESULT CreatePngEncoder(IWICBitmapEncoder** encoder);
bool LooksLikePng(const BYTE* head, size_t size);

}  // namespace vexmora
