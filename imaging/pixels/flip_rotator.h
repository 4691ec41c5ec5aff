// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A source turned and mirrored, for a frame whose orientation the target
// format cannot state. A mirror alone streams row by row; anything that
// reverses the rows or swaps the axes reads the whole source once, within
// the memory budget, since a decoder reads its rows from the top.
#pragma once

#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora {

// The stored position shown at (x, y) of the turned picture; width and
// height are the stored source's.
void StoredPosition(WICBitmapTransformOptions transform, UINT width, UINT height, UINT x, UINT y,
                    UINT* storedX, UINT* storedY);

HRESULT CreateFlipRotator(IWICBitmapFlipRotator** flipRotator);

}  // namespace vexmora
