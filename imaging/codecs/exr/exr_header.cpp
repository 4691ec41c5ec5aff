// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   OpenEXR standard attributes: https://openexr.com/en/latest/StandardAttributes.html
//   The core library's API (openexr.h): https://openexr.com/en/latest/API.html

#include "imaging/codecs/exr/exr_header.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "imaging/codecs/exr/exr_attribute_walk.h"
#include "imaging/codecs/exr/exr_core.h"
#include "imaging/pixels/limits.h"

namespace vexmora::exr {
namespace {

HRESULT ReadSize(exr_const_context_t context, uint64_t streamBytes, ExrHeader* header) {
  exr_attr_box2i_t window{};
  if (exr_get_data_window(context, 0, &window) != EXR_ERR_SUCCESS) return WINCODEC_ERR_BADHEADER;
  const int64_t width = int64_t{window.max.x} - window.min.x + 1;
  const int64_t height = int64_t{window.max.y} - window.min.y + 1;
  if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX) return WINCODEC_ERR_BADHEADER;
  if (HRESULT hr = CheckImageSize(static_cast<UINT>(width), static_cast<UINT>(height)); FAILED(hr)) return hr;
  // The C++ layer reads the table of chunk offsets whole, eight bytes a
  // chunk: a file too short to hold it claims chunks it does not have.
  int32_t chunks = 0;
  if (exr_get_chunk_count(context, 0, &chunks) != EXR_ERR_SUCCESS || chunks <= 0 ||
      uint64_t(chunks) > streamBytes / 8) {
    return WINCODEC_ERR_BADHEADER;
  }
  header->width = static_cast<UINT>(width);
  header->height = static_cast<UINT>(height);
  header->originX = window.min.x;
  header->originY = window.min.y;
  return S_OK;
}

// What the library holds while it reads: a chunk decompressed whole, every
// channel of it, beside the compressed one, in the C++ layer that reads it
// and in the core layer that checks it first (exr_chunk_check.h); and, of
// tiles, a whole row of them across the image in the pixels it hands out,
// however narrow each tile is and however low the image.
HRESULT CheckLibraryMemory(exr_const_context_t context, exr_storage_t storage, const ExrHeader& header) {
  constexpr uint64_t kChunksHeld = 4;
  uint64_t chunkBytes = 0;
  if (exr_get_chunk_unpacked_size(context, 0, &chunkBytes) != EXR_ERR_SUCCESS) return WINCODEC_ERR_BADHEADER;
  if (HRESULT hr = CheckImageMemory(chunkBytes, kChunksHeld); FAILED(hr)) return hr;
  if (storage != EXR_STORAGE_TILED) return S_OK;
  uint32_t tileWidth = 0, tileHeight = 0;
  exr_tile_level_mode_t levels{};
  exr_tile_round_mode_t rounding{};
  if (exr_get_tile_descriptor(context, 0, &tileWidth, &tileHeight, &levels, &rounding) != EXR_ERR_SUCCESS ||
      tileHeight == 0) {
    return WINCODEC_ERR_BADHEADER;
  }
  // The row is a whole tile high even where the image is lower.
  const uint64_t tileRowBytes = uint64_t{header.width} * tileHeight * header.format->PixelBytes();
  return CheckImageMemory(tileRowBytes + kChunksHeld * chunkBytes);
}

// The channel of that name, or null.
const exr_attr_chlist_entry_t* FindChannel(const exr_attr_chlist_t& list, const std::string& name) {
  for (int i = 0; i < list.num_channels; ++i) {
    if (list.entries[i].name.str && name == list.entries[i].name.str) return &list.entries[i];
  }
  return nullptr;
}

// The prefix of the R, G and B the picture is: none for plain ones, else the
// first "<layer>.R" that has its G and B, as multi-layer renders name them.
std::optional<std::string> ColorLayer(const exr_attr_chlist_t& list) {
  const auto complete = [&](const std::string& prefix) {
    return FindChannel(list, prefix + "R") && FindChannel(list, prefix + "G") &&
           FindChannel(list, prefix + "B");
  };
  if (complete("")) return std::string();
  for (int i = 0; i < list.num_channels; ++i) {
    const std::string name = list.entries[i].name.str ? list.entries[i].name.str : "";
    if (name.size() < 3 || !name.ends_with(".R")) continue;
    const std::string prefix = name.substr(0, name.size() - 1);
    if (complete(prefix)) return prefix;
  }
  return std::nullopt;
}

// Full resolution, as our frames have every channel at every pixel.
bool FullResolution(const exr_attr_chlist_entry_t* entry) {
  return !entry || (entry->x_sampling == 1 && entry->y_sampling == 1);
}

HRESULT ReadChannels(exr_const_context_t context, ExrHeader* header) {
  const exr_attr_chlist_t* channels = nullptr;
  if (exr_get_channels(context, 0, &channels) != EXR_ERR_SUCCESS || !channels) return WINCODEC_ERR_BADHEADER;
  const exr_attr_chlist_t& list = *channels;
  if (const std::optional<std::string> layer = ColorLayer(list)) {
    const exr_attr_chlist_entry_t* rgba[4] = {
        FindChannel(list, *layer + "R"), FindChannel(list, *layer + "G"), FindChannel(list, *layer + "B"),
        FindChannel(list, *layer + "A")};
    bool half = true;
    for (const exr_attr_chlist_entry_t* entry : rgba) {
      if (!FullResolution(entry)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
      half = half && (!entry || entry->pixel_type == EXR_PIXEL_HALF);
    }
    header->layer = *layer;
    header->format = &DecodedExrFormat(half, rgba[3] != nullptr, false);
    return S_OK;
  }
  // Gray is Y alone: luminance with chroma, or with alpha, has no format of ours.
  const exr_attr_chlist_entry_t* y = FindChannel(list, "Y");
  if (!y || FindChannel(list, "RY") || FindChannel(list, "BY") || FindChannel(list, "A") ||
      !FullResolution(y)) {
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  header->format = &DecodedExrFormat(y->pixel_type == EXR_PIXEL_HALF, false, true);
  return S_OK;
}

// Resolution from xDensity (pixels per inch across) and the pixel aspect ratio.
void ReadResolution(exr_const_context_t context, ExrHeader* header) {
  float density = 0, aspect = 1;
  if (exr_attr_get_float(context, 0, "xDensity", &density) != EXR_ERR_SUCCESS || !std::isfinite(density) ||
      density <= 0) {
    return;
  }
  if (exr_get_pixel_aspect_ratio(context, 0, &aspect) != EXR_ERR_SUCCESS || !std::isfinite(aspect) ||
      aspect <= 0) {
    aspect = 1;
  }
  header->dpiX = density;
  header->dpiY = static_cast<double>(density) * aspect;
}

// Primaries the file states; chromaticities that describe no RGB space are
// left as BT.709, the format's default, rather than failing the pixels.
void ReadPrimaries(exr_const_context_t context, ExrHeader* header) {
  exr_attr_chromaticities_t c{};
  if (exr_attr_get_chromaticities(context, 0, "chromaticities", &c) != EXR_ERR_SUCCESS) return;
  const Chromaticities stated{c.red_x,  c.red_y,  c.green_x, c.green_y,
                              c.blue_x, c.blue_y, c.white_x, c.white_y};
  if (IsBt709(stated)) return;
  header->convertToBt709 = MatrixToBt709(stated, &header->toBt709);
}

}  // namespace

HRESULT ReadExrHeader(IStream* stream, uint64_t start, uint64_t size, ExrHeader* header) {
  if (HRESULT hr = CheckAttributeSizes(stream, start, size); FAILED(hr)) return hr;
  CoreIo io{stream, start, size};
  CoreReader reader(&io);
  if (HRESULT hr = reader.Open(); FAILED(hr)) return hr;
  exr_const_context_t context = reader.context();
  int parts = 0;
  exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
  if (exr_get_count(context, &parts) != EXR_ERR_SUCCESS || parts < 1 ||
      exr_get_storage(context, 0, &storage) != EXR_ERR_SUCCESS) {
    return WINCODEC_ERR_BADHEADER;
  }
  // Deep images hold a list of samples a pixel, not a picture.
  if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED)
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  *header = ExrHeader{};
  if (HRESULT hr = ReadSize(context, size, header); FAILED(hr)) return hr;
  if (HRESULT hr = ReadChannels(context, header); FAILED(hr)) return hr;
  if (HRESULT hr = CheckLibraryMemory(context, storage, *header); FAILED(hr)) return hr;
  ReadResolution(context, header);
  ReadPrimaries(context, header);
  return S_OK;
}

}  // namespace vexmora::exr
