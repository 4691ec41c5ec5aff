// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreatePalette(IWICPalette** palette);

// The palette's colours, or an empty list when it has none.
std::vector<WICColor> PaletteColors(IWICPalette* palette);

// A palette of at most maxColors colours for the source's pixels (median cut
// and a nearest-colour refinement); an image with at most maxColors distinct
// colours gets exactly those. With addTransparent one entry is 0x00000000.
HRESULT QuantizeSource(IWICBitmapSource* source, UINT maxColors, bool addTransparent,
                       std::vector<WICColor>* colors);

}  // namespace vexmora
