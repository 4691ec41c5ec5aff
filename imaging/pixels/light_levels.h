// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// CTA-861.3-A (MaxCLL and MaxFALL).

// The light levels HDR containers state beside BT.2100 PQ samples (PNG's
// cLLi, AVIF's clli), measured over the samples as written.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora {

struct LightLevels {
  double maxCll = 0;   // nits: the brightest pixel's largest channel, as the 99.99th percentile
  double maxFall = 0;  // nits: the frame's average of each pixel's largest channel
};

// Gathers light levels from rows of 16-bit PQ samples (R, G, B first, in
// memory order, as many samples a pixel as given).
class LightLevelMeter {
 public:
  LightLevelMeter();
  void AddRows(const BYTE* rows, UINT count, size_t stride, UINT width, UINT samplesPerPixel);
  LightLevels Result() const;

 private:
  std::vector<uint64_t> histogram_;  // pixels by their largest code
  uint64_t pixels_ = 0;
  double nitsSum_ = 0;
};

}  // namespace vexmora
