// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The formats the converter reads and writes, as the codec table has them.
#pragma once

#include <string>
#include <string_view>

#include "imaging/codec_registry.h"

namespace vexmora::cli {

// The codec that writes files of this extension (lower case, no dot); null
// when none does.
const CodecEntry* TargetCodec(std::wstring_view extension);

// The extensions of every codec that writes, a group per codec:
// "bmp dib rle, tiff tif, hdp wdp jxr, ...".
std::string TargetFormatList();

// The same for every codec that reads.
std::string ImageFormatList();

}  // namespace vexmora::cli
