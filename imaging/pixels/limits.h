// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Limits on decoded image sizes, checked before any pixel buffer exists.
#pragma once

#include <cstdint>
#include <optional>

#include "imaging/com/com.h"

namespace vexmora {

struct ImageLimits {
  uint64_t maxPixels = 4ull << 30;  // width x height
  UINT maxDimension = 1u << 20;     // in either direction
  // Bytes one decode may hold at once beyond a band of rows: a whole image
  // kept for interlacing or turning, a row of tiles, a library's buffers.
  // Leaves room on a 4 GB machine for the encoder and the rest.
  uint64_t maxMemory = 768ull << 20;
};

// The environment settings that override maxPixels and maxMemory (bytes).
inline constexpr const char* kMaxPixelsSetting = "VEXMORA_MAX_PIXELS";
inline constexpr const char* kMaxMemorySetting = "VEXMORA_MAX_MEMORY";

// A setting's value as the limits take it: a positive whole decimal number,
// or nothing for anything else (a setting that is not one is ignored here).
std::optional<uint64_t> ParseLimitSetting(const char* text);

// The process-wide limits, with the environment settings applied; safe to
// read and set from any thread.
ImageLimits GetImageLimits();
void SetImageLimits(const ImageLimits& limits);

// S_OK, or WINCODEC_ERR_IMAGESIZEOUTOFRANGE for a zero or oversized image.
HRESULT CheckImageSize(UINT width, UINT height);

// S_OK, or WINCODEC_ERR_IMAGESIZEOUTOFRANGE when a buffer of bytes would
// exceed the memory budget; count x size multiplied without overflow.
HRESULT CheckImageMemory(uint64_t count, uint64_t size = 1);

}  // namespace vexmora
