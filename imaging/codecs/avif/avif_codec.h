// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The AVIF codec through libavif (AV1 by libaom and dav1d).
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// The platform publishes no container format for AVIF: this one is ours.
inline constexpr GUID GUID_ContainerFormatAvif = {
    0x3c7f5a2e, 0x9b41, 0x4d8a, {0xa6, 0x1d, 0x52, 0xe8, 0x0b, 0x7c, 0x94, 0x3f}};

// This codec's row of the codec table.
const CodecEntry& AvifCodec();

HRESULT CreateAvifDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateAvifEncoder(IWICBitmapEncoder** encoder);
// An ISO BMFF 'ftyp' box whose major brand is 'avif' (an image) or 'avis' (a sequence).
bool LooksLikeAvif(const BYTE* head, size_t size);

}  // namespace vexmora
