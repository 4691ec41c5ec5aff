// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The chunks of an OpenEXR image checked before the C++ layer reads them:
// that layer takes an empty or short chunk, or one that expands to fewer
// bytes than its rows need, as its rows, and hands out whatever its buffer
// held before. Here each chunk must state the size its rows need (no more
// than they unpack to, exactly that when stored raw) and a compressed one
// must expand to exactly that, read by the library's core layer.
//
// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codecs/exr/exr_core.h"

namespace vexmora::exr {

class ExrChunkCheck {
 public:
  // The image is size bytes of stream from start; the stream outlives this.
  ExrChunkCheck(IStream* stream, uint64_t start, uint64_t size);
  ~ExrChunkCheck();
  ExrChunkCheck(const ExrChunkCheck&) = delete;
  ExrChunkCheck& operator=(const ExrChunkCheck&) = delete;

  HRESULT Open();
  // Checks, once each, the chunks that hold rows first to first + rows - 1
  // of the data window (0 is its top): S_OK, WINCODEC_ERR_BADIMAGE, or the
  // stream's failure.
  HRESULT CheckRows(uint32_t first, uint32_t rows);

 private:
  HRESULT CheckChunk(const exr_chunk_info_t& chunk);
  HRESULT CheckChunkRow(uint32_t index);

  CoreIo io_;
  CoreReader reader_;
  bool tiled_ = false;
  bool raw_ = false;              // no compression: every chunk is stored as it unpacks
  int32_t top_ = 0;               // the data window's first row
  uint32_t rowsPerChunk_ = 0;     // of a scanline chunk or a row of tiles
  uint32_t tilesAcross_ = 0;      // of level 0
  std::vector<bool> checked_;     // a flag a chunk (scanlines) or a row of tiles
  exr_decode_pipeline_t decode_;  // zeroed, as the library starts it; its buffers kept between chunks
  bool decoding_ = false;
};

}  // namespace vexmora::exr
