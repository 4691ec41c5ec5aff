// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 5 (16x16 macroblocks, the unit
// the tiles are aligned to).

#include "imaging/codecs/jxr/rate/jxr_sample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>

namespace vexmora::jxr {
namespace {

constexpr UINT kTile = 32;
// With 32-pixel tiles this caps a sample at 1024 * 32 * 32 pixels, about one megapixel, however
// large the image.
constexpr UINT kMaxTiles = 1024;
// Each row of tiles is shifted by this fraction of a column against the
// one above, so that no column of the image is sampled again and again.
constexpr double kStagger = 0.618034;

// Start of the tile centred at position (in shares of side / count) along
// a side, on the macroblock grid.
UINT TileStart(double position, UINT count, UINT side, UINT tile) {
  const double centre = position * side / count;
  // Clamped at zero before the cast, since a tile centred near the edge would start at a negative
  // position. With side 1000, count 4 and position 1.5 the centre is 375, less 16 is 359, and the
  // start rounds down to 352.
  const auto start = static_cast<UINT>(std::max(0.0, centre - tile / 2.0)) / 16 * 16;
  // Keeps the tile inside the side. The side must be at least as long as the tile, or this
  // unsigned difference wraps; both callers ensure that first.
  return std::min(start, side - tile);
}

}  // namespace

HRESULT TakeSample(IWICBitmapSource* source, const WICRect& area, UINT bitsPerPixel, UINT share,
                   Sample* sample) {
  // Tiles are moved by whole bytes, so formats with a fractional byte per pixel are refused.
  if (!source || !sample || area.Width <= 0 || area.Height <= 0 || bitsPerPixel % 8 != 0 || share == 0)
    return E_INVALIDARG;
  const auto width = static_cast<UINT>(area.Width), height = static_cast<UINT>(area.Height);
  // An image under 32 pixels either way gets tiles as large as its shorter side, so across and
  // down are at least 1.
  const UINT tile = std::min({kTile, width, height});
  const UINT across = width / tile, down = height / tile;
  // For 1920x1080 and a share of 48 this gives 42.2 tiles, which become 9 columns by 5 rows, 45
  // tiles in all.
  const double wanted = std::clamp(static_cast<double>(width) * height / share / (tile * tile),
                                   double{kMinSampleTiles}, double{kMaxTiles});
  // A grid as square as the image allows.
  UINT columns =
      std::clamp<UINT>(static_cast<UINT>(std::lround(std::sqrt(wanted * width / height))), 1, across);
  UINT rows = std::clamp<UINT>(static_cast<UINT>(std::ceil(wanted / columns)), 1, down);
  // Columns are worked out again because rounding or clamping the rows changes how many are
  // needed: at 6400x64 with 32 tiles wanted, 57 columns come first, then one row, then 32 columns.
  columns = std::clamp<UINT>(static_cast<UINT>(std::ceil(wanted / rows)), 1, across);

  const UINT pixelBytes = bitsPerPixel / 8;
  const UINT sourceStride = width * pixelBytes;
  sample->tile = tile;
  sample->width = columns * tile;
  sample->height = rows * tile;
  sample->rowBytes = sample->width * pixelBytes;
  std::vector<BYTE> band;
  try {
    band.resize(size_t{sourceStride} * tile);
    sample->pixels.assign(size_t{sample->rowBytes} * sample->height, 0);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  for (UINT r = 0; r < rows; ++r) {
    const WICRect rect{area.X, area.Y + static_cast<INT>(TileStart(r + 0.5, rows, height, tile)), area.Width,
                       static_cast<INT>(tile)};
    // One full-width band is read per row of tiles, from top to bottom, and its tiles are cut from
    // memory.
    if (HRESULT hr = source->CopyPixels(&rect, sourceStride, static_cast<UINT>(band.size()), band.data());
        FAILED(hr)) {
      return hr;
    }
    // The offsets run 0.5, 0.118, 0.736, 0.354 and so on; being below 1, they keep c + offset
    // under columns and so the centre inside the image.
    const double offset = std::fmod(0.5 + r * kStagger, 1.0);
    for (UINT c = 0; c < columns; ++c) {
      const UINT x = TileStart(c + offset, columns, width, tile);
      for (UINT line = 0; line < tile; ++line) {
        std::memcpy(sample->pixels.data() + size_t{r * tile + line} * sample->rowBytes +
                        size_t{c} * tile * pixelBytes,
                    band.data() + size_t{line} * sourceStride + size_t{x} * pixelBytes,
                    size_t{tile} * pixelBytes);
      }
    }
  }
  return S_OK;
}

HRESULT TakeRegions(IWICBitmapSource* source, const WICRect& area, UINT bitsPerPixel, UINT side, UINT count,
                    std::vector<Sample>* regions) {
  if (!source || !regions || area.Width <= 0 || area.Height <= 0 || bitsPerPixel % 8 != 0 || side == 0 ||
      side % 16 != 0 || count == 0)
    return E_INVALIDARG;
  const auto width = static_cast<UINT>(area.Width), height = static_cast<UINT>(area.Height);
  const UINT columns = std::clamp<UINT>(
      static_cast<UINT>(std::lround(std::sqrt(static_cast<double>(count) * width / height))), 1, count);
  // Rounded up, so the last row may be short: 12 regions of a 1920x1080 image make 5 columns and 3
  // rows, the last holding 2.
  const UINT rows = (count + columns - 1) / columns;
  // An image too small for the grid gives the same code as a bad argument; TryTwoLevelOverlap
  // takes it to mean that one-level overlap stays. Passing also guarantees TileStart a side no
  // shorter than the region.
  if (width / side < columns || height / side < rows) return E_INVALIDARG;
  const UINT pixelBytes = bitsPerPixel / 8;
  regions->clear();
  try {
    for (UINT i = 0; i < count; ++i) {
      const UINT r = i / columns, c = i % columns;
      const double offset = std::fmod(0.5 + r * kStagger, 1.0);
      const UINT x = TileStart(c + offset, columns, width, side);
      const UINT y = TileStart(r + 0.5, rows, height, side);
      Sample region;
      // A region is a sample of a single tile, so it has no seams inside.
      region.width = region.height = region.tile = side;
      region.rowBytes = side * pixelBytes;
      region.pixels.resize(size_t{region.rowBytes} * side);
      const WICRect rect{area.X + static_cast<INT>(x), area.Y + static_cast<INT>(y), static_cast<INT>(side),
                         static_cast<INT>(side)};
      if (HRESULT hr = source->CopyPixels(&rect, region.rowBytes, static_cast<UINT>(region.pixels.size()),
                                          region.pixels.data());
          FAILED(hr)) {
        return hr;
      }
      regions->push_back(std::move(region));
    }
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ThinSample(const Sample& sample, UINT share, Sample* thinned, UINT first) {
  if (!thinned || share == 0 || sample.tile == 0 || sample.pixels.empty()) return E_INVALIDARG;
  const UINT tile = sample.tile;
  const UINT pixelBytes = sample.rowBytes / sample.width;
  const UINT columns = sample.width / tile, tiles = columns * (sample.height / tile);
  if (first >= tiles) return E_INVALIDARG;
  // Tiles first, first + share, ... are kept, counted along the rows. Of 45 tiles, share 4 keeps
  // 12 from tile 0 and 11 from tile 2, and share 2 from tile 1 keeps 22: together each tile once,
  // as ModelledQuantizers needs for merging its models.
  const UINT kept = (tiles - first + share - 1) / share;
  // A grid as square as the count divides into, every tile used once.
  UINT keptRows = static_cast<UINT>(std::sqrt(kept));
  while (kept % keptRows != 0) --keptRows;
  const UINT keptColumns = kept / keptRows;
  thinned->tile = tile;
  thinned->width = keptColumns * tile;
  thinned->height = keptRows * tile;
  thinned->rowBytes = thinned->width * pixelBytes;
  try {
    // Overwrites the target before any tile is copied, so thinned must not be the sample itself.
    thinned->pixels.assign(size_t{thinned->rowBytes} * thinned->height, 0);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  for (UINT i = 0; i < kept; ++i) {
    const UINT from = first + i * share;
    const BYTE* source = sample.pixels.data() + size_t{from / columns} * tile * sample.rowBytes +
                         size_t{from % columns} * tile * pixelBytes;
    BYTE* target = thinned->pixels.data() + size_t{i / keptColumns} * tile * thinned->rowBytes +
                   size_t{i % keptColumns} * tile * pixelBytes;
    for (UINT line = 0; line < tile; ++line) {
      std::memcpy(target + size_t{line} * thinned->rowBytes, source + size_t{line} * sample.rowBytes,
                  size_t{tile} * pixelBytes);
    }
  }
  return S_OK;
}

HRESULT SplitSample(const Sample& sample, UINT count, std::vector<Sample>* pieces) {
  if (!pieces || count == 0 || sample.tile == 0 || sample.pixels.empty()) return E_INVALIDARG;
  const UINT tileRows = sample.height / sample.tile;
  // Cuts fall only between rows of tiles, so a sample with few rows yields fewer pieces than
  // asked, none of them empty.
  count = std::min(count, tileRows);
  const size_t tileRowBytes = size_t{sample.tile} * sample.rowBytes;
  try {
    pieces->assign(count, Sample{});
    UINT row = 0;
    for (UINT i = 0; i < count; ++i) {
      // The first pieces take the remainder, one row each: 5 rows in 4 pieces are 2, 1, 1 and 1.
      const UINT rows = tileRows / count + (i < tileRows % count ? 1 : 0);
      Sample& piece = (*pieces)[i];
      piece.tile = sample.tile;
      piece.width = sample.width;
      piece.height = rows * sample.tile;
      piece.rowBytes = sample.rowBytes;
      const auto first = sample.pixels.begin() + static_cast<std::ptrdiff_t>(row * tileRowBytes);
      piece.pixels.assign(first, first + static_cast<std::ptrdiff_t>(rows * tileRowBytes));
      row += rows;
    }
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace vexmora::jxr
