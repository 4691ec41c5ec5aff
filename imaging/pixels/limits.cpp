// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/limits.h"

#include <cerrno>
#include <cstdlib>

namespace vexmora {
namespace {

// A positive decimal number from the environment, or fallback.
uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value > 0 ? value : fallback;
}

ImageLimits LimitsFromEnvironment() {
  ImageLimits limits;
  limits.maxPixels = FromEnvironment("VEXMORA_MAX_PIXELS", limits.maxPixels);
  limits.maxMemory = FromEnvironment("VEXMORA_MAX_MEMORY", limits.maxMemory);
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

HRESULT CheckImageMemory(uint64_t count, uint64_t size) {
  const uint64_t budget = GetImageLimits().maxMemory;
  if (size != 0 && count > budget / size) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  return S_OK;
}

}  // namespace vexmora
