// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: TIFF Revision 6.0, sections 3 and 15; libtiff's
// TIFFScanlineSize64, TIFFTileRowSize64, TIFFStripSize64, TIFFTileSize64.

#include "imaging/codecs/tiff/tiff_block_reader.h"

#include <algorithm>
#include <new>

#include "imaging/pixels/limits.h"

namespace vexmora::tiff {
namespace {

// Contiguous strips larger than this are read row by row.
constexpr uint64_t kScanlineStripBytes = uint64_t{4} << 20;

}  // namespace

HRESULT TiffBlockReader::Open(TIFF* tif, uint32_t width, uint32_t height, uint16_t samplesPerPixel,
                              uint16_t bitsPerSample) {
  width_ = width;
  height_ = height;
  tiled_ = TIFFIsTiled(tif) != 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (tiled_) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    blockWidth_ = tileWidth;
    blockHeight_ = tileHeight;
    rowBytes_ = TIFFTileRowSize64(tif);
    blockBytes_ = TIFFTileSize64(tif);
    blockCount_ = TIFFNumberOfTiles(tif);
  } else {
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    blockWidth_ = width;
    blockHeight_ = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    rowBytes_ = TIFFScanlineSize64(tif);
    blockBytes_ = TIFFVStripSize64(tif, blockHeight_);
    blockCount_ = TIFFNumberOfStrips(tif);
  }
  if (blockWidth_ == 0 || blockHeight_ == 0 || rowBytes_ == 0) return WINCODEC_ERR_BADIMAGE;
  // Every stored sample of a block row must lie inside it.
  const uint64_t samplesPerRow =
      uint64_t{blockWidth_} * (planar == PLANARCONFIG_SEPARATE ? 1 : samplesPerPixel);
  if (rowBytes_ < (samplesPerRow * bitsPerSample + 7) / 8 || blockBytes_ < rowBytes_ * blockHeight_) {
    return WINCODEC_ERR_BADIMAGE;
  }
  byScanline_ = !tiled_ && planar == PLANARCONFIG_CONTIG && blockBytes_ > kScanlineStripBytes;
  // Only a block's rows inside the image are decoded and kept, so a tile
  // taller than the image costs what the image holds. Row by row, libtiff
  // holds only a window of the compressed strip.
  const uint64_t rowsKept = std::min(blockHeight_, height_);
  const uint64_t buffer = byScanline_ ? rowBytes_ : rowBytes_ * rowsKept;
  if (buffer > static_cast<uint64_t>(kTiffMaxBlockBytes)) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  // The cache holds one row of blocks, of every plane: it counts against the budget.
  const uint64_t blocksAcross = (uint64_t{width_} + blockWidth_ - 1) / blockWidth_;
  const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samplesPerPixel : 1;
  if (HRESULT hr = CheckImageMemory(buffer * planes, blocksAcross); FAILED(hr)) return hr;
  cache_.clear();
  cachedBlockRow_ = UINT32_MAX;
  scanlineY_ = UINT32_MAX;
  scanline_.clear();
  return S_OK;
}

HRESULT TiffBlockReader::Scanline(TiffHandle& handle, uint32_t y, const uint8_t** row) {
  if (y != scanlineY_) {
    scanlineY_ = UINT32_MAX;
    try {
      scanline_.resize(static_cast<size_t>(rowBytes_));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // libtiff's codecs decode rows in order only: go on from where libtiff
    // stands in this strip, or start the strip over.
    TIFF* tif = handle.tif();
    const uint32_t stripStart = y / blockHeight_ * blockHeight_;
    const uint32_t next = TIFFCurrentRow(tif);
    const bool goOn = TIFFCurrentStrip(tif) == TIFFComputeStrip(tif, y, 0) && next > stripStart && next <= y;
    for (uint32_t r = goOn ? next : stripStart; r <= y; ++r) {
      if (TIFFReadScanline(tif, scanline_.data(), r, 0) < 0) return handle.Failure(WINCODEC_ERR_BADIMAGE);
    }
    scanlineY_ = y;
  }
  *row = scanline_.data();
  return S_OK;
}

HRESULT TiffBlockReader::Decode(TiffHandle& handle, uint32_t index, uint32_t rows,
                                std::vector<uint8_t>* bytes) {
  const uint64_t wanted = rowBytes_ * rows;
  try {
    bytes->assign(static_cast<size_t>(wanted), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  TIFF* tif = handle.tif();
  // libtiff decodes a block's first rows when given room for those only.
  const tmsize_t size = static_cast<tmsize_t>(wanted);
  const tmsize_t got = tiled_ ? TIFFReadEncodedTile(tif, index, bytes->data(), size)
                              : TIFFReadEncodedStrip(tif, index, bytes->data(), size);
  if (got < 0) return handle.Failure(WINCODEC_ERR_BADIMAGE);
  if (static_cast<uint64_t>(got) < wanted) return WINCODEC_ERR_BADIMAGE;
  return S_OK;
}

HRESULT TiffBlockReader::Row(TiffHandle& handle, uint32_t y, uint32_t x, uint16_t plane,
                             const uint8_t** row) {
  if (y >= height_ || x >= width_) return E_INVALIDARG;
  if (byScanline_) return Scanline(handle, y, row);
  const uint32_t blockRow = y / blockHeight_;
  const uint32_t blockY = blockRow * blockHeight_;
  TIFF* tif = handle.tif();
  const uint32_t index = tiled_ ? TIFFComputeTile(tif, x, y, 0, plane) : TIFFComputeStrip(tif, y, plane);
  if (index >= blockCount_) return WINCODEC_ERR_BADIMAGE;
  if (blockRow != cachedBlockRow_) {
    cache_.clear();
    cachedBlockRow_ = blockRow;
  }
  auto found = cache_.find(index);
  if (found == cache_.end()) {
    // A block at the bottom is decoded as far as the image goes.
    const uint32_t rows = std::min(blockHeight_, height_ - blockY);
    std::vector<uint8_t> bytes;
    if (HRESULT hr = Decode(handle, index, rows, &bytes); FAILED(hr)) return hr;
    try {
      found = cache_.emplace(index, std::move(bytes)).first;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  *row = found->second.data() + (y - blockY) * rowBytes_;
  return S_OK;
}

}  // namespace vexmora::tiff
