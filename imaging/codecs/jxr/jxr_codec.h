// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 | ISO/IEC 29199-2, through jxrlib.

// The HD Photo codec's entry points for the codec table.
#pragma once

#include <cstddef>
#include <string>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& JxrCodec();

HRESULT CreateJxrDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateJxrEncoder(IWICBitmapEncoder** encoder);
// "II", 0xBC and a version byte.
bool LooksLikeJxr(const BYTE* head, size_t size);
// Where the program that decodes the pixels is looked for, for a message
// when it is missing (a decode then fails with WINCODEC_ERR_COMPONENTNOTFOUND).
std::string JxrDecodeHelperPath();
// That message, empty when the program is there.
std::string JxrMissingHelper();

}  // namespace vexmora
