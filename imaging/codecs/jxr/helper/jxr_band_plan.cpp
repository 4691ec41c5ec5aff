// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): pieces of an image for helpers decoding side by side.

#include "imaging/codecs/jxr/helper/jxr_band_plan.h"

#include <algorithm>

namespace vexmora::jxr {
namespace {

constexpr uint32_t kMacroblock = 16;
// Each piece of one tile beyond this would shorten the decode by under 5 %
// (a helper reads the rows above its piece at half the cost of decoding
// them) and add a quarter of its work.
constexpr unsigned kOneTilePieces = 4;

uint32_t DownToMacroblock(uint64_t rows) {
  return static_cast<uint32_t>(std::max<uint64_t>(kMacroblock, rows / kMacroblock * kMacroblock));
}

// Pieces of about equal height, each starting on a macroblock row.
void CutEvenly(uint32_t top, uint32_t rows, uint32_t count, std::vector<BandPiece>* pieces) {
  const uint32_t each = DownToMacroblock((uint64_t{rows} + count - 1) / count + kMacroblock - 1);
  for (uint32_t y = top; y < top + rows; y += each) pieces->push_back({y, std::min(each, top + rows - y)});
}

// Pieces of tile rows, each at most maxRows unless a tile row alone is
// taller; empty when the tile rows do not add up to the height.
std::vector<BandPiece> CutAtTileRows(uint32_t height, const std::vector<uint32_t>& tileRowStarts,
                                     uint64_t minRows, uint32_t maxRows) {
  std::vector<BandPiece> pieces;
  // Whole tile rows gathered up to the smallest worthwhile piece; a tile row
  // taller than a piece may be is cut inside.
  for (size_t i = 0; i < tileRowStarts.size(); ++i) {
    const uint32_t start = tileRowStarts[i];
    const uint32_t end = i + 1 < tileRowStarts.size() ? tileRowStarts[i + 1] : height;
    if (start >= end || end > height) return {};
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
  // Entered at its top, a tile row costs reading the tile row above as
  // well (whose last rows its overlap filter reads); a macroblock row into
  // it, only that row.
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].rows > kMacroblock &&
        std::binary_search(tileRowStarts.begin(), tileRowStarts.end(), pieces[i].top)) {
      pieces[i].top += kMacroblock;
      pieces[i].rows -= kMacroblock;
      pieces[i - 1].rows += kMacroblock;
    }
  }
  return pieces;
}

}  // namespace

BandPlan PlanBandPieces(uint32_t width, uint32_t height, uint64_t rowBytes,
                        const std::vector<uint32_t>& tileRowStarts, const BandPlanLimits& limits) {
  const BandPlan whole{{{0, height}}, 1, 0};
  if (limits.helpers <= 1 || width == 0 || rowBytes == 0) return whole;
  const uint64_t minRows = std::max<uint64_t>(kMacroblock, (limits.minPiecePixels + width - 1) / width);
  const uint32_t maxRows = DownToMacroblock(limits.maxPieceBytes / rowBytes);
  // Pieces small enough would be smaller than pay for themselves, each
  // re-reading its tile from the top: one helper streams the image.
  if (height < 2 * minRows || maxRows < minRows) return whole;

  BandPlan plan;
  if (tileRowStarts.size() <= 1) {
    // One tile: a piece a helper, all started at once, since one started
    // when another ends would read the rows above it alone.
    const auto count =
        static_cast<uint32_t>(std::min<uint64_t>(std::min(limits.helpers, kOneTilePieces), height / minRows));
    CutEvenly(0, height, count, &plan.pieces);
    plan.helpers = static_cast<unsigned>(plan.pieces.size());
  } else {
    plan.pieces = CutAtTileRows(height, tileRowStarts, minRows, maxRows);
    if (plan.pieces.size() <= 1) return whole;
    // The one read, and as many more as what may wait holds whole (one at
    // least, which reads ahead what it can).
    uint64_t largest = 0;
    for (const BandPiece& piece : plan.pieces) largest = std::max<uint64_t>(largest, piece.rows * rowBytes);
    plan.helpers = static_cast<unsigned>(std::min<uint64_t>(
        {limits.helpers, plan.pieces.size(), std::max<uint64_t>(2, 1 + limits.aheadBytes / largest)}));
  }
  const uint64_t helpers = uint64_t{plan.helpers - 1} * limits.helperBytes;
  plan.aheadBytes = limits.aheadBytes > helpers ? limits.aheadBytes - helpers : 0;
  return plan;
}

}  // namespace vexmora::jxr
