// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): pieces of an image for helpers decoding side by side.

#include "imaging/codecs/jxr/helper/jxr_band_plan.h"

#include <algorithm>

namespace vexmora::jxr {
namespace {

constexpr uint32_t kMacroblock = 16;

uint32_t DownToMacroblock(uint64_t rows) {
  return static_cast<uint32_t>(std::max<uint64_t>(kMacroblock, rows / kMacroblock * kMacroblock));
}

// Pieces of about equal height, each starting on a macroblock row.
void CutEvenly(uint32_t top, uint32_t rows, uint32_t count, std::vector<BandPiece>* pieces) {
  const uint32_t each = DownToMacroblock((uint64_t{rows} + count - 1) / count + kMacroblock - 1);
  for (uint32_t y = top; y < top + rows; y += each) pieces->push_back({y, std::min(each, top + rows - y)});
}

}  // namespace

std::vector<BandPiece> PlanBandPieces(uint32_t width, uint32_t height, uint64_t rowBytes,
                                      const std::vector<uint32_t>& tileRowStarts,
                                      const BandPlanLimits& limits) {
  const std::vector<BandPiece> whole{{0, height}};
  if (limits.helpers <= 1 || width == 0 || rowBytes == 0) return whole;
  const uint64_t minRows = std::max<uint64_t>(kMacroblock, (limits.minPiecePixels + width - 1) / width);
  const uint32_t maxRows = DownToMacroblock(limits.maxPieceBytes / rowBytes);
  // Pieces a helper could hold would be smaller than pay for themselves,
  // each re-reading its tile from the top: one helper streams the image.
  if (height < 2 * minRows || maxRows < minRows) return whole;

  std::vector<BandPiece> pieces;
  if (tileRowStarts.size() <= 1) {
    // One tile: as many pieces as run at once, more only to bound what a
    // helper holds, each costing the rows above it once more.
    const uint32_t held = static_cast<uint32_t>((height + uint64_t{maxRows} - 1) / maxRows);
    const auto count =
        static_cast<uint32_t>(std::min<uint64_t>(std::max(limits.helpers, held), height / minRows));
    CutEvenly(0, height, count, &pieces);
    return pieces;
  }
  // Whole tile rows gathered up to the smallest worthwhile piece; a tile row
  // taller than a helper may hold is cut inside.
  for (size_t i = 0; i < tileRowStarts.size(); ++i) {
    const uint32_t start = tileRowStarts[i];
    const uint32_t end = i + 1 < tileRowStarts.size() ? tileRowStarts[i + 1] : height;
    if (start >= end || end > height) return whole;
    BandPiece* last = pieces.empty() ? nullptr : &pieces.back();
    if (last && last->rows < minRows && last->rows + (end - start) <= maxRows) {
      last->rows += end - start;
    } else if (end - start > maxRows) {
      CutEvenly(start, end - start, (end - start + maxRows - 1) / maxRows, &pieces);
    } else {
      pieces.push_back({start, end - start});
    }
  }
  // A short last piece goes with the one before it where that one has room.
  if (pieces.size() > 1 && pieces.back().rows < minRows &&
      pieces[pieces.size() - 2].rows + pieces.back().rows <= maxRows) {
    pieces[pieces.size() - 2].rows += pieces.back().rows;
    pieces.pop_back();
  }
  return pieces.size() > 1 ? pieces : whole;
}

}  // namespace vexmora::jxr
