// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the GIF decoder and encoder share: giflib's I/O over our stream, its
// error codes as ours, and colour tables as palettes.
//
// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990)
//   giflib 5 API: https://giflib.sourceforge.net/gif_lib.html
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::gif {

// giflib's user pointer: the stream, our position in it, and its last failure.
struct GifIo {
  IStream* stream = nullptr;
  uint64_t position = 0;
  HRESULT streamError = S_OK;
};

int GifOnRead(GifFileType* gif, GifByteType* buffer, int length);
int GifOnWrite(GifFileType* gif, const GifByteType* buffer, int length);

// Records giflib's message for error, and answers the code it stands for.
HRESULT GifFailure(GifIo* io, int error);

// Colours as 0xAARRGGBB, all opaque; empty for no table.
std::vector<WICColor> PaletteOf(const ColorMapObject* map);

}  // namespace vexmora::gif
