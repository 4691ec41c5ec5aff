// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The BMP codec's entry points for the codec table.
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& BmpCodec();

HRESULT CreateBmpDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateBmpEncoder(IWICBitmapEncoder** encoder);
// "BM" at the start.
bool LooksLikeBmp(const BYTE* head, size_t size);

}  // namespace vexmora
