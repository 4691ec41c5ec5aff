// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Trials for rate control: a sample encoded and decoded at a quantiser
// level, in pieces side by side on the cores other encodes leave over.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/rate/jxr_quality.h"
#include "imaging/codecs/jxr/rate/jxr_sample.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {

// Stands in for an infinite PSNR (lossless, or a flat image) in a trial.
inline constexpr double kCeilingDb = 200.0;

struct Trial {
  int level = 0;
  double psnr = 0.0;
  uint64_t bytes = 0;  // of the coded pieces
};

// A sample cut into pieces (SplitSample), or regions (TakeRegions), tried
// at levels, each piece a frame of its own. The pieces' errors are summed
// in one order, so that the PSNR does not depend on the threads; the cut
// decides it.
class Trials {
 public:
  // settings: the frame's, without colour profile and not lossless; its
  // chroma sampling and overlap are the ones tried.
  Trials(const PixelFormatInfo& format, SampleDepth depth, bool hasAlpha, const EncodeSettings& settings,
         const std::vector<Sample>& pieces)
      : format_(format), depth_(depth), hasAlpha_(hasAlpha), settings_(settings), pieces_(pieces) {}

  Quantizers QuantizersAt(int level) const { return QuantizersForLevel(level, depth_, settings_.chroma); }

  // The sample's PSNR at a level (at most kCeilingDb) and its size, or a
  // failure code.
  HRESULT Run(int level, Trial* trial);

 private:
  const PixelFormatInfo& format_;
  SampleDepth depth_;
  bool hasAlpha_;
  const EncodeSettings& settings_;
  const std::vector<Sample>& pieces_;
};

}  // namespace vexmora::jxr
