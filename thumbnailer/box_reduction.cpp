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

BoxReduction::Split BoxReduction::SplitOf(UINT index, UINT from, UINT to) {
  // Source pixel index spans [index * to, (index + 1) * to); output pixel j
  // spans [j * from, (j + 1) * from). As to <= from, it meets at most two.
  const uint64_t begin = uint64_t{index} * to;
  const UINT first = static_cast<UINT>(begin / from);
  const uint64_t firstEnd = uint64_t{first + 1} * from;
  return {first, static_cast<uint32_t>(std::min<uint64_t>(begin + to, firstEnd) - begin)};
}

BoxReduction::BoxReduction(Size source, Size target)
    : source_(source),
      target_({std::min(target.width, source.width), std::min(target.height, source.height)}),
      columns_(source.width),
      line_(size_t{target_.width} * kBytesPerPixel + kBytesPerPixel, 0),
      sums_(line_.size(), 0),
      spill_(line_.size(), 0),
      pixels_(size_t{target_.width} * target_.height * kBytesPerPixel, 0) {
  for (UINT x = 0; x < source.width; ++x) columns_[x] = SplitOf(x, source.width, target_.width);
}

void BoxReduction::AddRow(const BYTE* row) {
  if (sourceRow_ >= source_.height || target_.width == 0 || target_.height == 0) return;
  // Across: each pixel into the one or two output columns it meets (line_
  // has a spare pixel for the last column's empty second part).
  std::fill(line_.begin(), line_.end(), 0);
  const uint32_t pixelWidth = target_.width;
  for (UINT x = 0; x < source_.width; ++x) {
    const Split& split = columns_[x];
    const uint32_t secondPart = pixelWidth - split.firstPart;
    uint64_t* first = &line_[size_t{split.first} * kBytesPerPixel];
    const BYTE* pixel = row + size_t{x} * kBytesPerPixel;
    for (UINT c = 0; c < kBytesPerPixel; ++c) {
      first[c] += uint64_t{pixel[c]} * split.firstPart;
      first[kBytesPerPixel + c] += uint64_t{pixel[c]} * secondPart;
    }
  }
  // Down: the same split of the row between the output row and the next.
  const Split split = SplitOf(sourceRow_, source_.height, target_.height);
  const uint32_t secondPart = target_.height - split.firstPart;
  const size_t count = size_t{target_.width} * kBytesPerPixel;
  for (size_t i = 0; i < count; ++i) {
    sums_[i] += line_[i] * split.firstPart;
    spill_[i] += line_[i] * secondPart;
  }
  ++sourceRow_;
  const uint64_t reached = uint64_t{sourceRow_} * target_.height;
  if (reached >= uint64_t{targetRow_ + 1} * source_.height) EmitRow();
}

void BoxReduction::EmitRow() {
  BYTE* out = &pixels_[size_t{targetRow_} * Stride()];
  // Every output pixel covers source.width x source.height units of area.
  const uint64_t area = uint64_t{source_.width} * source_.height;
  const size_t count = size_t{target_.width} * kBytesPerPixel;
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<BYTE>((sums_[i] + area / 2) / area);
  std::swap(sums_, spill_);
  std::fill(spill_.begin(), spill_.end(), 0);
  ++targetRow_;
}

}  // namespace vexmora::thumbnail
