// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The GIF codec through giflib.
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& GifCodec();

HRESULT CreateGifDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateGifEncoder(IWICBitmapEncoder** encoder);
bool LooksLikeGif(const BYTE* head, size_t size);

}  // namespace vexmora
