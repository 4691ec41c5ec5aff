// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   The core library's API (openexr.h): https://openexr.com/en/latest/API.html

#include "imaging/codecs/exr/exr_chunk_check.h"

#include <algorithm>
#include <new>

namespace vexmora::exr {

// Vets an image's chunks through the core reader, a range of rows at a time. Open must succeed
// first: it records the layout of part 0 and sizes the flags that CheckRows consults. CheckRows
// turns rows into chunk indexes, CheckChunkRow looks up one scanline chunk or a whole row of
// tiles, and CheckChunk compares the stated sizes and, for a compressed chunk, runs the decoding
// pipeline. That pipeline is set up by the first chunk to need it and shared by later ones.
ExrChunkCheck::ExrChunkCheck(IStream* stream, uint64_t start, uint64_t size)
    : io_{stream, start, size}, reader_(&io_), decode_{} {}

// The pipeline goes first, while the context it was made from is still open; reader_ closes that
// context after this body.
ExrChunkCheck::~ExrChunkCheck() {
  if (decoding_) exr_decoding_destroy(reader_.context(), &decode_);
}

HRESULT ExrChunkCheck::Open() {
  if (HRESULT hr = reader_.Open(); FAILED(hr)) return hr;
  exr_const_context_t context = reader_.context();
  exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
  exr_compression_t compression = EXR_COMPRESSION_LAST_TYPE;
  exr_attr_box2i_t window{};
  if (exr_get_storage(context, 0, &storage) != EXR_ERR_SUCCESS ||
      exr_get_compression(context, 0, &compression) != EXR_ERR_SUCCESS ||
      exr_get_data_window(context, 0, &window) != EXR_ERR_SUCCESS) {
    return WINCODEC_ERR_BADHEADER;
  }
  tiled_ = storage == EXR_STORAGE_TILED;
  raw_ = compression == EXR_COMPRESSION_NONE;
  top_ = window.min.y;
  // Both corners are inclusive, hence the 1: -5 to 4 is 10 columns. The sums are 64-bit because
  // the distance between two int32 corners can exceed an int32.
  const int64_t width = int64_t{window.max.x} - window.min.x + 1;
  const int64_t height = int64_t{window.max.y} - window.min.y + 1;
  if (tiled_) {
    int32_t tileWidth = 0, tileHeight = 0;
    if (exr_get_tile_sizes(context, 0, 0, 0, &tileWidth, &tileHeight) != EXR_ERR_SUCCESS || tileWidth <= 0 ||
        tileHeight <= 0) {
      return WINCODEC_ERR_BADHEADER;
    }
    rowsPerChunk_ = static_cast<uint32_t>(tileHeight);
    tilesAcross_ = static_cast<uint32_t>((width + tileWidth - 1) / tileWidth);
  } else {
    int32_t rows = 0;
    if (exr_get_scanlines_per_chunk(context, 0, &rows) != EXR_ERR_SUCCESS || rows <= 0) {
      return WINCODEC_ERR_BADHEADER;
    }
    rowsPerChunk_ = static_cast<uint32_t>(rows);
  }
  try {
    // One flag for each chunk row, a partial last one included: 100 rows at 16 a chunk give (100 +
    // 15) / 16 = 7.
    checked_.assign(static_cast<size_t>((height + rowsPerChunk_ - 1) / rowsPerChunk_), false);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ExrChunkCheck::CheckRows(uint32_t first, uint32_t rows) {
  if (rows == 0) return S_OK;
  // The last chunk touched, inclusive: rows 10 to 19 at 16 a chunk touch chunks 0 and 1. The sum
  // is widened so that first + rows cannot wrap.
  const uint64_t last = (uint64_t{first} + rows - 1) / rowsPerChunk_;
  for (uint64_t index = first / rowsPerChunk_; index <= last && index < checked_.size(); ++index) {
    if (checked_[index]) continue;
    if (HRESULT hr = CheckChunkRow(static_cast<uint32_t>(index)); FAILED(hr)) return hr;
    // Set only after success, so a chunk row that failed is checked again on the next request.
    checked_[index] = true;
  }
  return S_OK;
}

HRESULT ExrChunkCheck::CheckChunkRow(uint32_t index) {
  exr_const_context_t context = reader_.context();
  exr_chunk_info_t chunk{};
  if (!tiled_) {
    // The library finds a scanline chunk by file row, not by index: with top_ at -8 and 16 rows a
    // chunk, index 2 is row 24.
    const int y = top_ + static_cast<int>(index * rowsPerChunk_);
    if (exr_read_scanline_chunk_info(context, 0, y, &chunk) != EXR_ERR_SUCCESS) {
      return reader_.FailureOr(WINCODEC_ERR_BADIMAGE);
    }
    return CheckChunk(chunk);
  }
  for (uint32_t x = 0; x < tilesAcross_; ++x) {
    if (exr_read_tile_chunk_info(context, 0, static_cast<int>(x), static_cast<int>(index), 0, 0, &chunk) !=
        EXR_ERR_SUCCESS) {
      return reader_.FailureOr(WINCODEC_ERR_BADIMAGE);
    }
    if (HRESULT hr = CheckChunk(chunk); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ExrChunkCheck::CheckChunk(const exr_chunk_info_t& chunk) {
  if (chunk.packed_size == 0 || chunk.packed_size > chunk.unpacked_size ||
      (raw_ && chunk.packed_size != chunk.unpacked_size)) {
    return WINCODEC_ERR_BADIMAGE;
  }
  // Stored as it unpacks: its size was all there was to check.
  if (chunk.packed_size == chunk.unpacked_size) return S_OK;
  exr_const_context_t context = reader_.context();
  exr_result_t result = EXR_ERR_SUCCESS;
  if (!decoding_) {
    result = exr_decoding_initialize(context, 0, &chunk, &decode_);
    // Recorded before the routines are chosen, so the destructor frees the pipeline even if that
    // choice fails.
    decoding_ = result == EXR_ERR_SUCCESS;
    // Its reading and expanding stages; no channel has a destination, so
    // nothing is unpacked.
    if (decoding_) result = exr_decoding_choose_default_routines(context, 0, &decode_);
  } else {
    result = exr_decoding_update(context, 0, &chunk, &decode_);
  }
  if (result == EXR_ERR_SUCCESS) result = exr_decoding_run(context, 0, &decode_);
  // A compression this core layer cannot expand (DWAA and DWAB before
  // OpenEXR 3.2) has had its size checked, and no more can be.
  if (result == EXR_ERR_SUCCESS || result == EXR_ERR_FEATURE_NOT_IMPLEMENTED) return S_OK;
  if (result == EXR_ERR_OUT_OF_MEMORY) return E_OUTOFMEMORY;
  return reader_.FailureOr(WINCODEC_ERR_BADIMAGE);
}

}  // namespace vexmora::exr
