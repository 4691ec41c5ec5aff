// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR codec through libopenexr.
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// OpenEXR has no published container format; this one is ours.
inline constexpr GUID GUID_ContainerFormatExr{
    0x045abeaa, 0xf407, 0x4e49, {0xbd, 0x36, 0x4f, 0x95, 0xa7, 0x1f, 0xc5, 0xc7}};

// This codec's row of the codec table.
const CodecEntry& ExrCodec();

HRESULT CreateExrDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateExrEncoder(IWICBitmapEncoder** encoder);
bool LooksLikeExr(const BYTE* head, size_t size);

}  // namespace vexmora
