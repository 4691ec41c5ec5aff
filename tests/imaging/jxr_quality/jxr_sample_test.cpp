// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Thinning a rate-control sample: which tiles stay and where they go.

#include "imaging/codecs/jxr/jxr_sample.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexmora::jxr {
namespace {

constexpr UINT kTile = 16;

// columns x rows tiles of one byte per pixel, each filled with its index.
Sample NumberedTiles(UINT columns, UINT rows) {
  Sample s;
  s.tile = kTile;
  s.width = columns * kTile;
  s.height = rows * kTile;
  s.rowBytes = s.width;
  s.pixels.resize(size_t{s.rowBytes} * s.height);
  for (UINT y = 0; y < s.height; ++y)
    for (UINT x = 0; x < s.width; ++x)
      s.pixels[size_t{y} * s.rowBytes + x] = static_cast<BYTE>((y / kTile) * columns + x / kTile);
  return s;
}

// The tile indices of a sample in reading order, or an empty list when a
// tile is not filled with one index throughout.
std::vector<int> TileIndices(const Sample& s) {
  std::vector<int> indices;
  for (UINT ty = 0; ty < s.height / kTile; ++ty) {
    for (UINT tx = 0; tx < s.width / kTile; ++tx) {
      const BYTE first = s.pixels[size_t{ty} * kTile * s.rowBytes + tx * kTile];
      for (UINT y = 0; y < kTile; ++y)
        for (UINT x = 0; x < kTile; ++x)
          if (s.pixels[(size_t{ty} * kTile + y) * s.rowBytes + tx * kTile + x] != first) return {};
      indices.push_back(first);
    }
  }
  return indices;
}

struct ThinCase {
  UINT columns, rows, share;
  UINT keptColumns, keptRows;
  std::vector<int> kept;
};

const ThinCase kThinCases[] = {
    {4, 4, 4, 2, 2, {0, 4, 8, 12}},  // a square stays square
    {6, 2, 4, 3, 1, {0, 4, 8}},      // a prime count becomes one row
    {8, 4, 4, 4, 2, {0, 4, 8, 12, 16, 20, 24, 28}},
    {3, 1, 8, 1, 1, {0}},  // fewer tiles than the share keep one
    {5, 3, 1, 5, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
};

TEST(JxrThinSample, KeepsEveryShareThTileOnceInAGridAsSquareAsItDivides) {
  for (const ThinCase& c : kThinCases) {
    Sample thinned;
    ASSERT_EQ(ThinSample(NumberedTiles(c.columns, c.rows), c.share, &thinned), S_OK);
    EXPECT_EQ(thinned.tile, kTile);
    EXPECT_EQ(thinned.width, c.keptColumns * kTile) << c.columns << "x" << c.rows << " / " << c.share;
    EXPECT_EQ(thinned.height, c.keptRows * kTile) << c.columns << "x" << c.rows << " / " << c.share;
    EXPECT_EQ(thinned.rowBytes, thinned.width);
    EXPECT_EQ(TileIndices(thinned), c.kept) << c.columns << "x" << c.rows << " / " << c.share;
  }
}

TEST(JxrThinSample, RefusesAnEmptySampleOrNoShare) {
  Sample thinned;
  EXPECT_EQ(ThinSample(Sample{}, 4, &thinned), E_INVALIDARG);
  EXPECT_EQ(ThinSample(NumberedTiles(2, 2), 0, &thinned), E_INVALIDARG);
  EXPECT_EQ(ThinSample(NumberedTiles(2, 2), 4, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace vexmora::jxr
