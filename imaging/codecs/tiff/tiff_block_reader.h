// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Stored rows of one TIFF directory, decoded a strip or tile at a time. Only
// the blocks a request touches are decoded; those of the last block row are
// kept, so reading a frame in bands of rows decodes each block once. Large
// contiguous strips (one strip for a whole page is common) are decoded a row
// at a time instead, so memory stays at one row of them.
//
// References: TIFF Revision 6.0, sections 3 (strips), 15 (tiles) and the
// PlanarConfiguration field; libtiff's TIFFReadEncodedStrip/Tile.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "imaging/codecs/tiff/tiff_common.h"

namespace vexmora::tiff {

class TiffBlockReader {
 public:
  // Takes the block geometry of the directory libtiff has current;
  // WINCODEC_ERR_IMAGESIZEOUTOFRANGE for blocks too large to hold.
  HRESULT Open(TIFF* tif, uint32_t width, uint32_t height, uint16_t samplesPerPixel, uint16_t bitsPerSample);

  // Pixels per block column: the tile width, or the image width for strips.
  uint32_t BlockWidth() const { return blockWidth_; }

  // Stored row y of plane in the block column holding pixel x, from that
  // column's first pixel on. The pointer lives until the next call.
  HRESULT Row(TiffHandle& handle, uint32_t y, uint32_t x, uint16_t plane, const uint8_t** row);

 private:
  HRESULT Decode(TiffHandle& handle, uint32_t index, uint32_t rows, std::vector<uint8_t>* bytes);
  HRESULT Scanline(TiffHandle& handle, uint32_t y, const uint8_t** row);

  bool tiled_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t blockWidth_ = 0;
  uint32_t blockHeight_ = 0;
  uint64_t rowBytes_ = 0;
  uint64_t blockBytes_ = 0;
  uint32_t blockCount_ = 0;
  uint32_t cachedBlockRow_ = UINT32_MAX;
  std::unordered_map<uint32_t, std::vector<uint8_t>> cache_;
  bool byScanline_ = false;
  uint32_t scanlineY_ = UINT32_MAX;
  std::vector<uint8_t> scanline_;
};

}  // namespace vexmora::tiff
