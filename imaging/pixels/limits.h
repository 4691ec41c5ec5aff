// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Limits on decoded image sizes, checked before any pixel buffer exists.
#pragma once

#include <cstdint>

#include "imaging/com/com.h"

namespace vexmora {

struct ImageLimits {
  uint64_t maxPixels = 4ull << 30;  // width x height
  UINT maxDimension = 1u << 20;     // in either direction
};

// The process-wide limits; VEXMORA_MAX_PIXELS in the environment overrides maxPixels.
const ImageLimits& GetImageLimits();
void SetImageLimits(const ImageLimits& limits);

// S_OK, or WINCODEC_ERR_IMAGESIZEOUTOFRANGE for a zero or oversized image.
HRESULT CheckImageSize(UINT width, UINT height);

}  // namespace vexmora
