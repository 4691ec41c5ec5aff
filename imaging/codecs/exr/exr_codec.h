// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR codec through libopenexr.
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& ExrCodec();

HRESULT CreateExrDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateExrEncoder(IWICBitmapEncoder** encoder);
bool LooksLikeExr(const BYTE* head, size_t size);

}  // namespace vexmora
