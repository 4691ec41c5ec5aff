// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A file's preview as a PNG of at most size pixels on its longer side, for
// the desktop's file managers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/com/interfaces.h"
#include "thumbnailer/box_reduction.h"

namespace vexmora::thumbnail {

struct ThumbnailReport {
  Size image;            // the first frame as shown
  Size decoded;          // what was decoded: the image, or its reduced form
  Size written;          // the PNG
  bool reduced = false;  // a reduced decode or the file's own thumbnail
  UINT divisor = 1;      // of each side by a reduced decode; 1 for none
};

// Reduced decodes halve each side up to this (HD Photo's 1/16).
constexpr UINT kMaxReduction = 16;

// The reduced decodes a thumbnail is read from, largest first: HD Photo's
// 1/16 and 1/4, which come from its transform's low bands, so each pixel is
// near the mean of its block. Its 1/2 and 1/8 are subsampled from the whole
// image and from 1/4: they alias, at the cost of the decode they come from.
constexpr UINT kAveragingReductions[] = {16, 4};

// A reduced decode averages each block of pixels but stores the mean in
// the frame's own format: where that has fewer than 8 bits a channel (a
// 1-bit image above all) the mean is lost again and the preview speckles,
// so such frames are decoded whole and averaged in 8 bits.
bool ReducedDecodeKeepsTheMean(REFGUID format);

// The largest power-of-two divisor, up to kMaxReduction, that still leaves
// image's longer side, rounded up, at least longSide; 1 where none does.
UINT LargestReduction(Size image, UINT longSide);

// The same among kAveragingReductions.
UINT LargestAveragingReduction(Size image, UINT longSide);

// The first frame of input, reduced by area averaging. Where the codec
// decodes the frame smaller (HD Photo at 1/4 or 1/16 of each side), the
// smallest decode at least as large as the result on its longer side is
// read instead of the whole image; else the frame's own thumbnail where it
// is that large. The PNG's bytes, complete, in *png.
HRESULT MakeThumbnail(IWICImagingFactory* factory, const std::wstring& input, UINT size,
                      std::vector<uint8_t>* png, ThumbnailReport* report = nullptr);

// MakeThumbnail's PNG written into output itself (no new file renamed over
// it), so a host that holds output open reads it. On failure output, where
// it exists, is left empty.
HRESULT WriteThumbnail(IWICImagingFactory* factory, const std::wstring& input, UINT size,
                       const std::wstring& output, ThumbnailReport* report = nullptr);

}  // namespace vexmora::thumbnail
