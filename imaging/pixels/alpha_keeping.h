// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What becomes of a frame's transparency in a container: an alpha channel
// goes where the encoder has one; transparent palette entries stay in
// palette formats only where the container writes them (PNG's tRNS, GIF's
// transparent index), and elsewhere ask for BGRA; what cannot be held is
// flattened, and said so.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

enum class SourceAlpha : uint8_t {
  None,
  Palette,  // transparent entries in its palette
  Channel,  // an alpha channel in its pixel format
};

SourceAlpha AlphaOf(IWICBitmapSource* source);

// requested, or 32bppBGRA for a paletted source with transparent entries
// where the container writes palettes without them.
GUID FormatKeepingAlpha(IWICBitmapSource* source, REFGUID container, REFGUID requested);

// True when the source has transparency that negotiated, in container, cannot hold.
bool AlphaFlattened(IWICBitmapSource* source, REFGUID container, REFGUID negotiated);

// True when the container keeps only clear and opaque pixels (GIF) and the
// source's alpha channel has levels between, which become opaque. It reads
// the source's pixels to know.
bool PartialAlphaMadeOpaque(IWICBitmapSource* source, REFGUID container);

}  // namespace vexmora
