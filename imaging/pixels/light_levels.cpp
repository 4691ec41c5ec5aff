// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/light_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/pixels/color_meaning.h"

namespace vexmora {
namespace {

// Measures a picture's peak and average light from its PQ samples. AddRows may be called band
// after band; it counts each pixel under its largest channel code and sums that code's nits.
// Result reads the peak from the histogram and the average from the sum, without resetting either.
constexpr double kPercentile = 0.9999;

const std::vector<float>& NitsOfCodes() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65536);
    for (size_t i = 0; i < t.size(); ++i) t[i] = PqToNits(static_cast<float>(i) / 65535.0f);
    return t;
  }();
  return table;
}

}  // namespace

LightLevelMeter::LightLevelMeter() : histogram_(65536, 0) {}

void LightLevelMeter::AddRows(const BYTE* rows, UINT count, size_t stride, UINT width, UINT samplesPerPixel) {
  const std::vector<float>& nits = NitsOfCodes();
  for (UINT y = 0; y < count; ++y) {
    const BYTE* row = rows + y * stride;
    for (UINT x = 0; x < width; ++x) {
      uint16_t rgb[3];
      // Samples past the third are skipped, so samplesPerPixel must be at least 3; copying the
      // bytes spares rows any alignment need.
      std::memcpy(rgb, row + size_t{x} * samplesPerPixel * 2, sizeof(rgb));
      const uint16_t largest = std::max({rgb[0], rgb[1], rgb[2]});
      ++histogram_[largest];
      nitsSum_ += nits[largest];
    }
  }
  pixels_ += uint64_t{count} * width;
}

LightLevels LightLevelMeter::Result() const {
  LightLevels levels;
  if (pixels_ == 0) return levels;
  // The code below which the percentile's share of pixels lies.
  const uint64_t below = static_cast<uint64_t>(std::ceil(kPercentile * static_cast<double>(pixels_)));
  uint64_t seen = 0;
  size_t code = 0;
  for (; code < histogram_.size(); ++code) {
    seen += histogram_[code];
    if (seen >= below) break;
  }
  levels.maxCll = NitsOfCodes()[std::min(code, histogram_.size() - 1)];
  levels.maxFall = nitsSum_ / static_cast<double>(pixels_);
  return levels;
}

}  // namespace vexmora
