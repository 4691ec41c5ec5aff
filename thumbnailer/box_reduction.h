// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Area-average reduction of 8-bit four-channel rows fed top-down: every
// source pixel falls in exactly one output pixel, the mean of its block
// (blocks differ by at most one pixel a side). Premultiplied pixels keep
// colour and coverage apart, so edges do not darken. Memory grows with the
// width only: one row of sums.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/com.h"

namespace vexmora::thumbnail {

struct Size {
  UINT width = 0;
  UINT height = 0;
  bool operator==(const Size&) const = default;
};

// image scaled to at most size pixels on its longer side, its proportions
// kept and no side below one pixel; unchanged when it fits already.
Size FitWithin(Size image, UINT size);

class BoxReduction {
 public:
  static constexpr UINT kBytesPerPixel = 4;

  BoxReduction(Size source, Size target);

  // The next source row: source.width pixels of kBytesPerPixel bytes.
  void AddRow(const BYTE* row);

  // target.height rows of target.width pixels, complete once every source
  // row has been added.
  const std::vector<BYTE>& Pixels() const { return pixels_; }
  UINT Stride() const { return target_.width * kBytesPerPixel; }

 private:
  UINT TargetRowOf(UINT sourceRow) const;
  void EmitRow();

  Size source_;
  Size target_;
  std::vector<UINT> targetColumn_;     // for each source column
  std::vector<uint32_t> columnCount_;  // source columns in each target column
  std::vector<uint64_t> sums_;         // the target row being gathered
  std::vector<BYTE> pixels_;
  UINT sourceRow_ = 0;
  UINT rowsGathered_ = 0;
  UINT targetRow_ = 0;
};

}  // namespace vexmora::thumbnail
