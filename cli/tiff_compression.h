// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The command line's --compression: how TIFF outputs store their strips.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "imaging/com/interfaces.h"

namespace vexmora::cli {

// "deflate", "lzw" or "none", in any case; nothing for another name.
std::optional<TiffCompressionMethod> ParseTiffCompression(std::string_view name);

// The name of a method; the encoder's default is Deflate.
const char* TiffCompressionName(TiffCompressionMethod method);

// "deflate|lzw|none".
std::string TiffCompressionList();

}  // namespace vexmora::cli
