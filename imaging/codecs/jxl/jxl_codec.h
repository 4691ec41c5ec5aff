// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL codec through libjxl.
#pragma once

#include <cstddef>
#include <string>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// This codec's row of the codec table.
const CodecEntry& JxlCodec();

HRESULT CreateJxlDecoder(IWICBitmapDecoder** decoder);
HRESULT CreateJxlEncoder(IWICBitmapEncoder** encoder);
// A bare codestream (FF 0A) or the container's signature box.
bool LooksLikeJxl(const BYTE* head, size_t size);
// Why files cannot be decoded: the decoding helper program is missing (a
// decode then fails with WINCODEC_ERR_COMPONENTNOTFOUND); empty when it is there.
std::string JxlMissingHelper();

}  // namespace vexmora
