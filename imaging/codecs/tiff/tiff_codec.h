// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The TIFF codec's entry points for the codec table.
//
// References: TIFF Revision 6.0, section 2 (image file header); BigTIFF
// (libtiff.org, 2008: version 43).
#pragma once

#include <cstddef>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& TiffCodec();

HRESULT CreateTiffDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateTiffEncoder(IWICBitmapEncoder** encoder);
// "II*\0" and "MM\0*", and their BigTIFF forms with 43.
bool LooksLikeTiff(const BYTE* head, size_t size);

}  // namespace vexmora
