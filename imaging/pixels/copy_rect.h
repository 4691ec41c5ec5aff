// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The argument checks every CopyPixels shares.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

// Resolves rect (null: the whole image) against the image size and checks
// that stride holds one row of the rectangle at bitsPerPixel and that the
// buffer holds all its rows (the last one needs only its own bytes).
HRESULT CheckCopyRect(const WICRect* rect, UINT width, UINT height, UINT bitsPerPixel, UINT stride,
                      UINT bufferSize, const BYTE* buffer, WICRect* resolved);

// Copies a checked rectangle out of an image held whole in memory (rows
// imageStride bytes apart), shifting bits where a sub-byte row starts mid-byte.
void CopyRectFromImage(const BYTE* image, UINT imageStride, UINT bitsPerPixel, const WICRect& rect,
                       UINT stride, BYTE* buffer);

}  // namespace vexmora
