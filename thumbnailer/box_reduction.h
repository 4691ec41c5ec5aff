// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Area-average reduction of 8-bit four-channel rows fed top-down: each output
// pixel is the mean of the source area it covers, a source pixel cut by the
// output grid counting in each part by the share it lies there (a box filter
// of the exact footprint, not of whole pixels: with whole pixels, blocks of
// one and two pixels alternate when the sides differ by less than twice,
// which aliases). Premultiplied pixels keep colour and coverage apart, so
// edges do not darken. Memory grows with the width only: two rows of sums.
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

  // target is at most source on each side.
  BoxReduction(Size source, Size target);

  // The next source row: source.width pixels of kBytesPerPixel bytes.
  void AddRow(const BYTE* row);

  // target.height rows of target.width pixels, complete once every source
  // row has been added.
  const std::vector<BYTE>& Pixels() const { return pixels_; }
  UINT Stride() const { return target_.width * kBytesPerPixel; }

 private:
  // How a source pixel of a side of `from` splits over a side of `to`:
  // first, the output pixel it begins in, and the part of it there, in
  // units where a source pixel is `to` long and an output pixel `from`.
  struct Split {
    UINT first;
    uint32_t firstPart;
  };
  static Split SplitOf(UINT index, UINT from, UINT to);
  void EmitRow();

  Size source_;
  Size target_;
  std::vector<Split> columns_;   // for each source column
  std::vector<uint64_t> line_;   // the source row reduced across
  std::vector<uint64_t> sums_;   // the output row being gathered
  std::vector<uint64_t> spill_;  // the part of the source rows that falls in the next one
  std::vector<BYTE> pixels_;
  UINT sourceRow_ = 0;
  UINT targetRow_ = 0;
};

}  // namespace vexmora::thumbnail
