// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// OpenEXR states each chunk's packed size: for the chunks of the first
// part's full-resolution level, the harness works out the bytes their rows
// unpack to from the channel list, and holds the stated sizes to it (none
// empty, none larger, exactly that when uncompressed); the library's core
// layer must then expand each compressed chunk without complaint.
#include <openexr.h>

#include <algorithm>
#include <cstring>

#include "fuzz/declared_sizes.h"

namespace vexmora::fuzz {
namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
};

int64_t Read(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
             exr_stream_error_func_ptr_t) {
  const Bytes* bytes = static_cast<const Bytes*>(user);
  if (offset >= bytes->size) return 0;
  const uint64_t count = std::min<uint64_t>(size, bytes->size - offset);
  std::memcpy(buffer, bytes->data + offset, count);
  return static_cast<int64_t>(count);
}

int64_t Size(exr_const_context_t, void* user) {
  return static_cast<int64_t>(static_cast<Bytes*>(user)->size);
}

void Quiet(exr_const_context_t, exr_result_t, const char*) {}

// What the rows of a chunk, width x height pixels from row top, unpack to,
// every channel at its sampling (rows and columns at multiples of it hold
// samples; the data window starts at a multiple of it).
uint64_t UnpackedBytes(const exr_attr_chlist_t& channels, int64_t top, const exr_chunk_info_t& chunk) {
  uint64_t bytes = 0;
  for (int c = 0; c < channels.num_channels; ++c) {
    const exr_attr_chlist_entry_t& channel = channels.entries[c];
    const int64_t sampling = channel.y_sampling;
    const uint64_t sampleBytes = channel.pixel_type == EXR_PIXEL_HALF ? 2 : 4;
    uint64_t rows = 0;
    for (int64_t y = top; y < top + chunk.height; ++y) rows += ((y % sampling) + sampling) % sampling == 0;
    const uint64_t columns =
        (static_cast<uint64_t>(chunk.width) + channel.x_sampling - 1) / channel.x_sampling;
    bytes += rows * columns * sampleBytes;
  }
  return bytes;
}

bool Sampled(const exr_attr_chlist_t& channels, bool fully) {
  for (int c = 0; c < channels.num_channels; ++c) {
    const exr_attr_chlist_entry_t& channel = channels.entries[c];
    if (channel.x_sampling <= 0 || channel.y_sampling <= 0) return false;
    if (fully && (channel.x_sampling != 1 || channel.y_sampling != 1)) return false;
  }
  return true;
}

class Context {
 public:
  explicit Context(Bytes* bytes) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = bytes;
    init.read_fn = Read;
    init.size_fn = Size;
    init.error_handler_fn = Quiet;
    if (exr_start_read(&context_, "fuzz", &init) != EXR_ERR_SUCCESS) context_ = nullptr;
  }
  ~Context() {
    if (context_) exr_finish(&context_);
  }
  exr_context_t get() const { return context_; }

 private:
  exr_context_t context_ = nullptr;
};

bool ChunkHolds(exr_const_context_t context, const exr_attr_chlist_t& channels, exr_compression_t compression,
                int64_t top, const exr_chunk_info_t& chunk) {
  const uint64_t unpacked = UnpackedBytes(channels, top, chunk);
  if (chunk.packed_size == 0 || chunk.packed_size > unpacked) return false;
  if (compression == EXR_COMPRESSION_NONE || chunk.packed_size == unpacked) {
    return compression != EXR_COMPRESSION_NONE || chunk.packed_size == unpacked;
  }
  exr_decode_pipeline_t decode{};
  exr_result_t result = exr_decoding_initialize(context, 0, &chunk, &decode);
  if (result == EXR_ERR_SUCCESS) result = exr_decoding_choose_default_routines(context, 0, &decode);
  if (result == EXR_ERR_SUCCESS) result = exr_decoding_run(context, 0, &decode);
  exr_decoding_destroy(context, &decode);
  return result == EXR_ERR_SUCCESS || result == EXR_ERR_FEATURE_NOT_IMPLEMENTED;
}

}  // namespace

bool DeclaredSizesHold(const uint8_t* data, size_t size) {
  Bytes bytes{data, size};
  Context context(&bytes);
  exr_context_t c = context.get();
  exr_storage_t storage{};
  exr_compression_t compression{};
  exr_attr_box2i_t window{};
  const exr_attr_chlist_t* channels = nullptr;
  // What the decoder could not have read is not ours to judge.
  if (!c || exr_get_storage(c, 0, &storage) != EXR_ERR_SUCCESS ||
      exr_get_compression(c, 0, &compression) != EXR_ERR_SUCCESS ||
      exr_get_data_window(c, 0, &window) != EXR_ERR_SUCCESS ||
      exr_get_channels(c, 0, &channels) != EXR_ERR_SUCCESS || !channels ||
      !Sampled(*channels, storage == EXR_STORAGE_TILED)) {
    return true;
  }
  exr_chunk_info_t chunk{};
  if (storage == EXR_STORAGE_SCANLINE) {
    int32_t rows = 0;
    if (exr_get_scanlines_per_chunk(c, 0, &rows) != EXR_ERR_SUCCESS || rows <= 0) return true;
    for (int64_t y = window.min.y; y <= window.max.y; y += rows) {
      if (exr_read_scanline_chunk_info(c, 0, static_cast<int>(y), &chunk) != EXR_ERR_SUCCESS ||
          !ChunkHolds(c, *channels, compression, y, chunk)) {
        return false;
      }
    }
    return true;
  }
  if (storage != EXR_STORAGE_TILED) return true;
  int32_t tileWidth = 0, tileHeight = 0;
  if (exr_get_tile_sizes(c, 0, 0, 0, &tileWidth, &tileHeight) != EXR_ERR_SUCCESS || tileWidth <= 0 ||
      tileHeight <= 0) {
    return true;
  }
  const int64_t across = (int64_t{window.max.x} - window.min.x + tileWidth) / tileWidth;
  const int64_t down = (int64_t{window.max.y} - window.min.y + tileHeight) / tileHeight;
  for (int64_t ty = 0; ty < down; ++ty) {
    for (int64_t tx = 0; tx < across; ++tx) {
      if (exr_read_tile_chunk_info(c, 0, static_cast<int>(tx), static_cast<int>(ty), 0, 0, &chunk) !=
              EXR_ERR_SUCCESS ||
          !ChunkHolds(c, *channels, compression, 0, chunk)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace vexmora::fuzz
