// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG codec through libjpeg-turbo.
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& JpegCodec();

HRESULT CreateJpegDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateJpegEncoder(IWICBitmapEncoder** encoder);
bool LooksLikeJpeg(const BYTE* head, size_t size);

}  // namespace vexmora
