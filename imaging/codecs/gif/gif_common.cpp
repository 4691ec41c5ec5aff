// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   giflib 5 API: https://giflib.sourceforge.net/gif_lib.html

#include "imaging/codecs/gif/gif_common.h"

#include "imaging/io/stream.h"

namespace vexmora::gif {
namespace {

GifIo* IoOf(GifFileType* gif) { return static_cast<GifIo*>(gif->UserData); }

}  // namespace

int GifOnRead(GifFileType* gif, GifByteType* buffer, int length) {
  GifIo* io = IoOf(gif);
  if (length <= 0) return 0;
  ULONG got = 0;
  HRESULT hr = SeekTo(io->stream, io->position);
  if (SUCCEEDED(hr)) hr = io->stream->Read(buffer, static_cast<ULONG>(length), &got);
  if (FAILED(hr)) {
    io->streamError = hr;
    return 0;
  }
  io->position += got;
  return static_cast<int>(got);
}

int GifOnWrite(GifFileType* gif, const GifByteType* buffer, int length) {
  GifIo* io = IoOf(gif);
  if (const HRESULT hr = WriteAll(io->stream, buffer, static_cast<size_t>(length)); FAILED(hr)) {
    io->streamError = hr;
    return 0;
  }
  return length;
}

HRESULT GifFailure(GifIo* io, int error) {
  if (FAILED(io->streamError)) return io->streamError;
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
    colors.push_back(0xFF000000u | WICColor{c.Red} << 16 | WICColor{c.Green} << 8 | c.Blue);
  }
  return colors;
}

}  // namespace vexmora::gif
