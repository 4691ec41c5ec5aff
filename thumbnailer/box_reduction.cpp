// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "thumbnailer/box_reduction.h"

#include <algorithm>

namespace vexmora::thumbnail {

// Shrinks an image by averaging blocks of pixels while its rows arrive from the top. The
// constructor assigns source columns to target columns, AddRow gathers rows into sums, and EmitRow
// writes the averages once the next source row belongs to another target row. FitWithin computes a
// target size that never exceeds the source.
Size FitWithin(Size image, UINT size) {
  const UINT longer = std::max(image.width, image.height);
  if (longer <= size || size == 0) return image;
  auto scaled = [&](UINT side) {
    // Adding half the divisor rounds to nearest. For 1000 x 3 at size 100 the short side gives
    // (300 + 500) / 1000 = 0, which is lifted to 1.
    const uint64_t rounded = (uint64_t{side} * size + longer / 2) / longer;
    return static_cast<UINT>(std::max<uint64_t>(rounded, 1));
  };
  return {scaled(image.width), scaled(image.height)};
}

BoxReduction::BoxReduction(Size source, Size target)
    : source_(source),
      target_(target),
      targetColumn_(source.width),
      columnCount_(target.width, 0),
      sums_(size_t{target.width} * kBytesPerPixel, 0),
      pixels_(size_t{target.width} * target.height * kBytesPerPixel, 0) {
  for (UINT x = 0; x < source.width; ++x) {
    // Five columns reduced to two map to 0, 0, 0, 1, 1, so the blocks are three and two wide.
    targetColumn_[x] = static_cast<UINT>(uint64_t{x} * target.width / source.width);
    ++columnCount_[targetColumn_[x]];
  }
}

UINT BoxReduction::TargetRowOf(UINT sourceRow) const {
  return static_cast<UINT>(uint64_t{sourceRow} * target_.height / source_.height);
}

void BoxReduction::AddRow(const BYTE* row) {
  if (sourceRow_ >= source_.height) return;
  for (UINT x = 0; x < source_.width; ++x) {
    uint64_t* sum = &sums_[size_t{targetColumn_[x]} * kBytesPerPixel];
    for (UINT c = 0; c < kBytesPerPixel; ++c) sum[c] += row[size_t{x} * kBytesPerPixel + c];
  }
  ++rowsGathered_;
  ++sourceRow_;
  if (sourceRow_ == source_.height || TargetRowOf(sourceRow_) != targetRow_) EmitRow();
}

void BoxReduction::EmitRow() {
  BYTE* out = &pixels_[size_t{targetRow_} * Stride()];
  for (UINT x = 0; x < target_.width; ++x) {
    const uint64_t count = uint64_t{columnCount_[x]} * rowsGathered_;
    for (UINT c = 0; c < kBytesPerPixel; ++c) {
      uint64_t& sum = sums_[size_t{x} * kBytesPerPixel + c];
      out[size_t{x} * kBytesPerPixel + c] = count ? static_cast<BYTE>((sum + count / 2) / count) : 0;
      sum = 0;
    }
  }
  rowsGathered_ = 0;
  ++targetRow_;
}

}  // namespace vexmora::thumbnail
