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

// The decoder's input: a LibraryStream that can stand one byte in for the
// one the file holds, so giflib reads an LZW code size it refuses (above 8,
// which the format allows) as one it takes; the true size goes to our own
// LZW decoder.
class GifInput : public LibraryStream {
 public:
  using LibraryStream::LibraryStream;
  void Substitute(uint64_t position, BYTE value) {
    substituteAt_ = position;
    substitute_ = value;
  }
  bool ReadSubstituted(void* buffer, size_t size, size_t* got);

 private:
  uint64_t substituteAt_ = UINT64_MAX;
  BYTE substitute_ = 0;
};

// giflib's callbacks, whose user pointer is a GifInput (reading) or a
// LibraryStream (writing).
int GifOnRead(GifFileType* gif, GifByteType* buffer, int length);
int GifOnWrite(GifFileType* gif, const GifByteType* buffer, int length);

// The stream's failure, or else the code giflib's error stands for.
HRESULT GifFailure(const LibraryStream& io, int error);

// Colours as 0xAARRGGBB, all opaque; empty for no table.
std::vector<WICColor> PaletteOf(const ColorMapObject* map);

}  // namespace vexmora::gif
