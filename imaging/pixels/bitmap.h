// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The in-memory bitmap source.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, IWICBitmap** bitmap);
HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                               UINT bufferSize, const BYTE* buffer, IWICBitmap** bitmap);
// Copies pixels, palette and resolution.
HRESULT CreateBitmapFromSource(IWICBitmapSource* source, IWICBitmap** bitmap);

}  // namespace vexmora
