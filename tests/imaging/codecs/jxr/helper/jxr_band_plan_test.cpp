// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Where an image is cut for helpers decoding side by side: at tile rows,
// into pieces worth a helper, with no more helpers than pay.

#include "imaging/codecs/jxr/helper/jxr_band_plan.h"

#include <gtest/gtest.h>

namespace vexmora::test {
namespace {

using jxr::BandPiece;
using jxr::BandPlanLimits;
using jxr::PlanBandPieces;

struct PlanCase {
  const char* name;
  uint32_t width, height;
  uint64_t rowBytes;
  std::vector<uint32_t> tileRowStarts;
  unsigned helpers;
  std::vector<uint32_t> expectedTops;  // each piece ends where the next starts
  unsigned expectedHelpers;
  uint64_t maxPieceBytes = BandPlanLimits{}.maxPieceBytes;
  uint64_t aheadBytes = 36u << 20;  // a quarter of 48 Mpixel of RGB
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint32_t> Every(uint32_t step, uint32_t end) {
  std::vector<uint32_t> tops;
  for (uint32_t y = 0; y < end; y += step) tops.push_back(y);
  return tops;
}

// Tops of pieces of tile rows: a macroblock row into each, but the first.
std::vector<uint32_t> Into(std::vector<uint32_t> tileRowTops) {
  for (size_t i = 1; i < tileRowTops.size(); ++i) tileRowTops[i] += 16;
  return tileRowTops;
}

const PlanCase kCases[] = {
    {"one_helper_decodes_whole", 4000, 12000, 12000, Every(752, 12000), 1, {0}, 1},
    {"too_small_to_pay", 400, 400, 1200, {0, 256}, 8, {0}, 1},
    // 48 Mpixel of one tile: a piece a helper, however large (one started
    // late would read the rows above alone)...
    {"one_tile_large_pieces", 4000, 12000, 12000, {0}, 2, Every(6000, 12000), 2},
    // ...and no more than four, whose rows above cost more than they save.
    {"one_tile_four_pieces_at_most", 4000, 12000, 12000, {0}, 8, Every(3008, 12000), 4},
    {"one_tile_no_piece_below_the_smallest", 4000, 800, 12000, {0}, 8, Every(272, 800), 3},
    // Tile rows of 9 MB, each entered a macroblock row in (at its top it
    // would read the tile row above as well): the one read and four that
    // 36 MiB holds whole.
    {"our_tile_rows_each_a_piece", 4000, 12000, 12000, Every(752, 12000), 8, Into(Every(752, 12000)), 5},
    {"as_many_helpers_as_pieces", 4000, 2256, 12000, Every(752, 2256), 8, Into(Every(752, 2256)), 3},
    {"fewer_helpers_the_less_may_wait", 4000, 12000, 12000, Every(752, 12000), 8, Into(Every(752, 12000)), 3,
     BandPlanLimits{}.maxPieceBytes, 20u << 20},
    {"one_ahead_however_little_may_wait", 4000, 12000, 12000, Every(752, 12000), 8, Into(Every(752, 12000)),
     2, BandPlanLimits{}.maxPieceBytes, 4u << 20},
    // Tiles of 160 rows hold 0.64 Mpixel: two make a piece.
    {"small_tiles_gathered", 4000, 1600, 12000, Every(160, 1600), 8, Into(Every(320, 1600)), 5},
    // A short last tile row goes with the piece before it.
    {"short_last_tile_joins", 4000, 1700, 12000, Every(400, 1700), 4, Into({0, 400, 800, 1200}), 4},
    // One tile row of 64 MiB is cut inside, as a tile of its own would be;
    // the next tile row is entered a macroblock row in.
    {"tall_tile_cut_inside", 4000, 12000, 12000, {0, 6400}, 8, {0, 2144, 4288, 6416, 8272, 10144}, 2},
    {"tile_rows_that_do_not_add_up", 4000, 12000, 12000, {0, 6400, 13000}, 8, {0}, 1},
    // A tiny memory budget would cut pieces of a macroblock row, each
    // decoding its tile from the top: one helper streams the image instead.
    {"budget_below_a_worthwhile_piece_tiled", 4000, 12000, 12000, Every(752, 12000), 8, {0}, 1, 16 * 12000},
    {"budget_below_a_worthwhile_piece_one_tile", 4000, 12000, 12000, {0}, 8, {0}, 1, 16 * 12000},
};

class BandPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BandPlan, CutsWherePiecesPay) {
  const PlanCase& c = GetParam();
  BandPlanLimits limits;
  limits.helpers = c.helpers;
  limits.maxPieceBytes = c.maxPieceBytes;
  limits.aheadBytes = c.aheadBytes;
  const jxr::BandPlan plan = PlanBandPieces(c.width, c.height, c.rowBytes, c.tileRowStarts, limits);
  std::vector<uint32_t> tops;
  uint32_t next = 0;
  for (const BandPiece& piece : plan.pieces) {
    EXPECT_EQ(piece.top, next);
    EXPECT_GT(piece.rows, 0u);
    // A piece of tile rows is no taller than a tile row may be cut to,
    // and a macroblock row into the next.
    if (plan.pieces.size() > 1 && c.tileRowStarts.size() > 1) {
      EXPECT_LE((piece.rows - 16) * c.rowBytes, limits.maxPieceBytes) << piece.top;
    }
    tops.push_back(piece.top);
    next = piece.top + piece.rows;
  }
  EXPECT_EQ(next, c.height);
  EXPECT_EQ(tops, c.expectedTops);
  EXPECT_EQ(plan.helpers, c.expectedHelpers);
  EXPECT_LE(plan.helpers, std::min<size_t>(c.helpers, plan.pieces.size()));
  // The helpers ahead count against what may wait.
  const uint64_t helpers = uint64_t{plan.helpers - 1} * limits.helperBytes;
  EXPECT_EQ(plan.aheadBytes, plan.helpers > 1 && c.aheadBytes > helpers ? c.aheadBytes - helpers : 0);
}

INSTANTIATE_TEST_SUITE_P(Images, BandPlan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexmora::test
