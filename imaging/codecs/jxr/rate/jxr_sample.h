// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 5 (16x16 macroblocks, the unit
// the tiles are aligned to).

// A small picture of a whole image for rate control: tiles spread evenly
// over it, each kept beside its neighbours as they lie in the image.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::jxr {

struct Sample {
  UINT width = 0;
  UINT height = 0;
  UINT rowBytes = 0;
  UINT tile = 0;  // side of every tile; in the sample they start at multiples of it
  std::vector<BYTE> pixels;
};

inline constexpr UINT kMinSampleTiles = 32;

// About one pixel in share of area's (at least kMinSampleTiles, at most 1024),
// read in bands of one tile row each through CopyPixels.
HRESULT TakeSample(IWICBitmapSource* source, const WICRect& area, UINT bitsPerPixel, UINT share,
                   Sample* sample);

// count square regions of side pixels (a multiple of 16), spread over area
// in a grid as square as the image, each a sample of its own (its tile
// the whole region): coded as frames of their own they have no joins that
// the image does not have, as filters across macroblocks need. Fails with
// E_INVALIDARG when area cannot hold the grid.
HRESULT TakeRegions(IWICBitmapSource* source, const WICRect& area, UINT bitsPerPixel, UINT side, UINT count,
                    std::vector<Sample>* regions);

// Every share-th tile of sample from the first-th on, at least one: a
// coarser picture of the same image, cheaper to try. Thinnings from
// different firsts hold different tiles. Fails with E_INVALIDARG when first
// is not a tile of sample.
HRESULT ThinSample(const Sample& sample, UINT share, Sample* thinned, UINT first = 0);

// sample cut, top to bottom, into at most count pieces of whole tile rows,
// as even as the rows divide: pieces that can be tried side by side.
HRESULT SplitSample(const Sample& sample, UINT count, std::vector<Sample>* pieces);

}  // namespace vexmora::jxr
