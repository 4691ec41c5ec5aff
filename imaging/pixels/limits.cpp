// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/limits.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vexmora {
namespace {

// Keeps the process-wide size limits and checks images against them. The first use of the limits
// builds them from defaults and environment settings; from then on they are read and replaced as a
// whole under a lock. The check functions work on a copy, so one check never mixes old and new
// limits.
uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text ? ParseLimitSetting(text).value_or(fallback) : fallback;
}

ImageLimits LimitsFromEnvironment() {
  ImageLimits limits;
  limits.maxPixels = FromEnvironment(kMaxPixelsSetting, limits.maxPixels);
  limits.maxMemory = FromEnvironment(kMaxMemorySetting, limits.maxMemory);
  return limits;
}

// Decodes on other threads read the limits while a program or test may set
// them, so both go through the lock.
struct GuardedLimits {
  std::mutex lock;
  ImageLimits limits = LimitsFromEnvironment();
};

GuardedLimits& Limits() {
  // Built once, on first use, so later changes to the environment have no effect.
  static GuardedLimits guarded;
  return guarded;
}

}  // namespace

std::optional<uint64_t> ParseLimitSetting(const char* text) {
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  // Refuses empty text, a sign, trailing characters as in "12x", a number too large for 64 bits,
  // and zero.
  if (ec != std::errc() || stop != end || value == 0) return std::nullopt;
  return value;
}

ImageLimits GetImageLimits() {
  GuardedLimits& guarded = Limits();
  std::lock_guard<std::mutex> hold(guarded.lock);
  return guarded.limits;
}

void SetImageLimits(const ImageLimits& limits) {
  GuardedLimits& guarded = Limits();
  std::lock_guard<std::mutex> hold(guarded.lock);
  guarded.limits = limits;
}

HRESULT CheckImageSize(UINT width, UINT height) {
  const ImageLimits limits = GetImageLimits();
  if (width == 0 || height == 0) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  if (width > limits.maxDimension || height > limits.maxDimension) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
  if (static_cast<uint64_t>(width) * height > limits.maxPixels) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  return S_OK;
}

HRESULT CheckImageMemory(uint64_t count, uint64_t size) {
  const uint64_t budget = GetImageLimits().maxMemory;
  // Dividing avoids overflow: with a budget of 100 and size 30, a count of 3 passes and 4 fails.
  if (size != 0 && count > budget / size) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  return S_OK;
}

}  // namespace vexmora
