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
#include "imaging/io/library_stream.h"

namespace vexmora::gif {

// giflib's callbacks, whose user pointer is a LibraryStream.
int GifOnRead(GifFileType* gif, GifByteType* buffer, int length);
int GifOnWrite(GifFileType* gif, const GifByteType* buffer, int length);

// The stream's failure, or else the code giflib's error stands for.
HRESULT GifFailure(const LibraryStream& io, int error);

// Colours as 0xAARRGGBB, all opaque; empty for no table.
std::vector<WICColor> PaletteOf(const ColorMapObject* map);

}  // namespace vexmora::gif
