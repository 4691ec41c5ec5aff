// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   giflib 5 API: https://giflib.sourceforge.net/gif_lib.html

#include "imaging/codecs/gif/gif_common.h"

namespace vexmora::gif {
namespace {

// Connects giflib to the program's streams, result codes and colours. giflib calls the read and
// write callbacks, which find their stream in UserData; reads pass through ReadSubstituted, which
// can replace one byte on the way.
LibraryStream* IoOf(GifFileType* gif) { return static_cast<LibraryStream*>(gif->UserData); }

}  // namespace

bool GifInput::ReadSubstituted(void* buffer, size_t size, size_t* got) {
  const uint64_t from = position();
  if (!Read(buffer, size, got)) return false;
  // Testing against the bytes actually read keeps a short read from patching beyond them. Four
  // bytes read from 100 cover 100 to 103, so a substitute at 102 changes buffer[2].
  if (substituteAt_ >= from && substituteAt_ < from + *got) {
    static_cast<BYTE*>(buffer)[substituteAt_ - from] = substitute_;
  }
  return true;
}

int GifOnRead(GifFileType* gif, GifByteType* buffer, int length) {
  size_t got = 0;
  GifInput* input = static_cast<GifInput*>(gif->UserData);
  if (length <= 0 || !input->ReadSubstituted(buffer, static_cast<size_t>(length), &got)) return 0;
  return static_cast<int>(got);
}

int GifOnWrite(GifFileType* gif, const GifByteType* buffer, int length) {
  // A negative length is rejected before the cast could turn it into a huge size.
  return length >= 0 && IoOf(gif)->Write(buffer, static_cast<size_t>(length)) ? length : 0;
}

HRESULT GifFailure(const LibraryStream& io, int error) {
  // The stream's own failure comes first because giflib sees only a byte count.
  if (FAILED(io.failure())) return io.failure();
  switch (error) {
    case D_GIF_ERR_NOT_ENOUGH_MEM:
    case E_GIF_ERR_NOT_ENOUGH_MEM:
      return E_OUTOFMEMORY;
    case D_GIF_ERR_NOT_GIF_FILE:
      return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    case E_GIF_ERR_WRITE_FAILED:
      return WINCODEC_ERR_STREAMWRITE;
    default:
      return WINCODEC_ERR_BADIMAGE;
  }
}

std::vector<WICColor> PaletteOf(const ColorMapObject* map) {
  std::vector<WICColor> colors;
  if (!map || !map->Colors) return colors;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    // Red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
    colors.push_back(0xFF000000u | WICColor{c.Red} << 16 | WICColor{c.Green} << 8 | c.Blue);
  }
  return colors;
}

}  // namespace vexmora::gif
