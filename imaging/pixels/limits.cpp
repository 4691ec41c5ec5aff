// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/limits.h"

#include <cerrno>
#include <cstdlib>

namespace vexmora {
namespace {

ImageLimits LimitsFromEnvironment() {
  ImageLimits limits;
  if (const char* text = std::getenv("VEXMORA_MAX_PIXELS")) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && value > 0) limits.maxPixels = value;
  }
  return limits;
}

ImageLimits& Limits() {
  static ImageLimits limits = LimitsFromEnvironment();
  return limits;
}

}  // namespace

const ImageLimits& GetImageLimits() { return Limits(); }

void SetImageLimits(const ImageLimits& limits) { Limits() = limits; }

HRESULT CheckImageSize(UINT width, UINT height) {
  const ImageLimits& limits = GetImageLimits();
  if (width == 0 || height == 0) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  if (width > limits.maxDimension || height > limits.maxDimension) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  if (static_cast<uint64_t>(width) * height > limits.maxPixels) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  return S_OK;
}

}  // namespace vexmora
