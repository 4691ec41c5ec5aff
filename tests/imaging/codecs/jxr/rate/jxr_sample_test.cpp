// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Thinning and cutting a rate-control sample: which tiles stay and where
// they go; the errors of the pieces add up to the whole's; regions are
// whole blocks of the image, spread over it.

#include "imaging/codecs/jxr/rate/jxr_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "imaging/codecs/jxr/rate/jxr_fidelity.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/pixel_formats.h"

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

// From another first tile the same share keeps the tiles in between.
TEST(JxrThinSample, StartsAtTheFirstTileItIsGiven) {
  const struct {
    UINT columns, rows, share, first;
    std::vector<int> kept;
  } kCases[] = {
      {6, 6, 4, 2, {2, 6, 10, 14, 18, 22, 26, 30, 34}},
      {4, 2, 2, 1, {1, 3, 5, 7}},
      {3, 1, 8, 2, {2}},
  };
  for (const auto& c : kCases) {
    Sample thinned;
    ASSERT_EQ(ThinSample(NumberedTiles(c.columns, c.rows), c.share, &thinned, c.first), S_OK);
    EXPECT_EQ(TileIndices(thinned), c.kept)
        << c.columns << "x" << c.rows << " / " << c.share << " from " << c.first;
  }
  Sample thinned;
  EXPECT_EQ(ThinSample(NumberedTiles(2, 2), 2, &thinned, 4), E_INVALIDARG);
}

TEST(JxrThinSample, RefusesAnEmptySampleOrNoShare) {
  Sample thinned;
  EXPECT_EQ(ThinSample(Sample{}, 4, &thinned), E_INVALIDARG);
  EXPECT_EQ(ThinSample(NumberedTiles(2, 2), 0, &thinned), E_INVALIDARG);
  EXPECT_EQ(ThinSample(NumberedTiles(2, 2), 4, nullptr), E_INVALIDARG);
}

struct SplitCase {
  UINT columns, rows, count;
  std::vector<UINT> pieceRows;
};

const SplitCase kSplitCases[] = {
    {2, 5, 4, {2, 1, 1, 1}},  // the first pieces take the rows left over
    {1, 8, 4, {2, 2, 2, 2}},
    {3, 2, 4, {1, 1}},  // no more pieces than rows
    {2, 3, 1, {3}},
};

TEST(JxrSplitSample, CutsWholeTileRowsInOrderAsEvenAsTheyDivide) {
  for (const SplitCase& c : kSplitCases) {
    std::vector<Sample> pieces;
    ASSERT_EQ(SplitSample(NumberedTiles(c.columns, c.rows), c.count, &pieces), S_OK);
    ASSERT_EQ(pieces.size(), c.pieceRows.size()) << c.columns << "x" << c.rows << " / " << c.count;
    std::vector<int> indices;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].tile, kTile);
      EXPECT_EQ(pieces[i].width, c.columns * kTile);
      EXPECT_EQ(pieces[i].rowBytes, pieces[i].width);
      EXPECT_EQ(pieces[i].height, c.pieceRows[i] * kTile) << c.columns << "x" << c.rows << " piece " << i;
      for (int index : TileIndices(pieces[i])) indices.push_back(index);
    }
    EXPECT_EQ(indices, TileIndices(NumberedTiles(c.columns, c.rows))) << c.columns << "x" << c.rows;
  }
}

TEST(JxrSplitSample, RefusesAnEmptySampleOrNoPieces) {
  std::vector<Sample> pieces;
  EXPECT_EQ(SplitSample(Sample{}, 4, &pieces), E_INVALIDARG);
  EXPECT_EQ(SplitSample(NumberedTiles(2, 2), 0, &pieces), E_INVALIDARG);
  EXPECT_EQ(SplitSample(NumberedTiles(2, 2), 4, nullptr), E_INVALIDARG);
}

TEST(JxrSampleErrors, ThePiecesErrorsAddUpToTheWholeSamples) {
  const PixelFormatInfo& bgr = *FindPixelFormat(GUID_WICPixelFormat24bppBGR);
  Sample whole;
  whole.tile = 32;
  whole.width = 3 * whole.tile;
  whole.height = 5 * whole.tile;
  whole.rowBytes = whole.width * 3;
  whole.pixels.resize(size_t{whole.rowBytes} * whole.height);
  for (size_t i = 0; i < whole.pixels.size(); ++i) whole.pixels[i] = static_cast<BYTE>(i * 7 % 251);
  // Every byte off by 0 to 3, by its value, wherever it lies.
  const auto decode = [](const Sample& s) {
    std::vector<BYTE> decoded(s.pixels);
    for (BYTE& b : decoded) b = static_cast<BYTE>(b ^ (b % 4));
    return decoded;
  };

  std::vector<Sample> pieces;
  ASSERT_EQ(SplitSample(whole, 3, &pieces), S_OK);
  ErrorSum summed;
  for (const Sample& piece : pieces) {
    const ErrorSum e = SampleErrors(bgr, piece, decode(piece).data(), piece.rowBytes);
    summed.sum += e.sum;
    summed.count += e.count;
  }
  const ErrorSum all = SampleErrors(bgr, whole, decode(whole).data(), whole.rowBytes);
  // The margins (4 of 32 pixels on each side) and the three colours.
  EXPECT_EQ(all.count, uint64_t{3} * 5 * 24 * 24 * 3);
  EXPECT_EQ(summed.count, all.count);
  EXPECT_GT(all.sum, 0.0);
  EXPECT_NEAR(summed.sum, all.sum, all.sum * 1e-12);
  EXPECT_TRUE(std::isfinite(Psnr(all)));
  EXPECT_TRUE(std::isinf(Psnr(ErrorSum{})));
}

// Every pixel of a width x height 32bppBGRA image holds its own x and y.
ComPtr<IWICBitmap> PositionImage(UINT width, UINT height) {
  std::vector<BYTE> pixels(size_t{width} * height * 4);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      const uint16_t at[2] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
      std::memcpy(&pixels[(size_t{y} * width + x) * 4], at, 4);
    }
  }
  ComPtr<IWICBitmap> bitmap;
  EXPECT_EQ(CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                   static_cast<UINT>(pixels.size()), pixels.data(), bitmap.put()),
            S_OK);
  return bitmap;
}

TEST(JxrTakeRegions, EachRegionIsOneBlockOfTheImageOnTheMacroblockGrid) {
  const struct {
    UINT width, height, count;
    size_t distinctRows;
  } kCases[] = {{1600, 1000, 12, 3}, {900, 1500, 12, 4}, {2000, 200, 6, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const ComPtr<IWICBitmap> image = PositionImage(c.width, c.height);
    const WICRect area{0, 0, static_cast<INT>(c.width), static_cast<INT>(c.height)};
    std::vector<Sample> regions;
    ASSERT_EQ(TakeRegions(image.get(), area, 32, 80, c.count, &regions), S_OK);
    ASSERT_EQ(regions.size(), c.count);
    std::set<std::pair<uint16_t, uint16_t>> starts;
    std::set<uint16_t> rows;
    for (const Sample& r : regions) {
      ASSERT_EQ(r.width, 80u);
      ASSERT_EQ(r.height, 80u);
      ASSERT_EQ(r.tile, 80u);
      uint16_t first[2];
      std::memcpy(first, r.pixels.data(), 4);
      EXPECT_EQ(first[0] % 16, 0);
      EXPECT_EQ(first[1] % 16, 0);
      EXPECT_LE(first[0] + 80u, c.width);
      EXPECT_LE(first[1] + 80u, c.height);
      for (UINT y = 0; y < 80; ++y) {
        for (UINT x = 0; x < 80; ++x) {
          uint16_t at[2];
          std::memcpy(at, &r.pixels[size_t{y} * r.rowBytes + x * 4], 4);
          ASSERT_EQ(at[0], first[0] + x);
          ASSERT_EQ(at[1], first[1] + y);
        }
      }
      starts.insert({first[0], first[1]});
      rows.insert(first[1]);
    }
    EXPECT_EQ(starts.size(), c.count);  // no region taken twice
    EXPECT_EQ(rows.size(), c.distinctRows);
  }
}

TEST(JxrTakeRegions, RefusesAGridTheImageCannotHold) {
  const ComPtr<IWICBitmap> image = PositionImage(300, 100);
  const WICRect area{0, 0, 300, 100};
  std::vector<Sample> regions;
  EXPECT_EQ(TakeRegions(image.get(), area, 32, 80, 12, &regions), E_INVALIDARG);  // 3 rows of 80
  EXPECT_EQ(TakeRegions(image.get(), area, 32, 72, 1, &regions), E_INVALIDARG);   // not on the grid
  EXPECT_EQ(TakeRegions(image.get(), area, 32, 80, 0, &regions), E_INVALIDARG);
  EXPECT_EQ(TakeRegions(image.get(), area, 32, 80, 3, &regions), S_OK);
}

}  // namespace
}  // namespace vexmora::jxr
