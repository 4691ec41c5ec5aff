// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Any supported pixel format to any other, band by band, through 8-bit BGRA,
// 16-bit RGBA or float RGBA (linear light) as the formats' precision needs.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateFormatConverter(IWICFormatConverter** converter);

bool CanConvertPixelFormat(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to);

}  // namespace vexmora
