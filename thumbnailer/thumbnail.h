// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A file's preview as a PNG of at most size pixels on its longer side, for
// the desktop's file managers.
#pragma once

#include <string>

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

// The reduced decodes a thumbnail is read from, largest first: HD Photo's
// 1/16 and 1/4, which come from its transform's low bands, so each pixel is
// near the mean of its block. Its 1/2 and 1/8 are subsampled from the whole
// image and from 1/4: they alias, at the cost of the decode they come from.
constexpr UINT kAveragingReductions[] = {16, 4};

// The largest of kAveragingReductions that still leaves image's longer side,
// rounded up, at least longSide; 1 where none does.
UINT LargestReduction(Size image, UINT longSide);

// The first frame of input, reduced by area averaging. Where the codec
// decodes the frame smaller (HD Photo at 1/4 or 1/16 of each side), the
// smallest decode at least as large as the result on its longer side is
// read instead of the whole image; else the frame's own thumbnail where it
// is that large. output appears only when complete; on failure an existing
// file stays as it was.
HRESULT WriteThumbnail(IWICImagingFactory* factory, const std::wstring& input, UINT size,
                       const std::wstring& output, ThumbnailReport* report = nullptr);

}  // namespace vexmora::thumbnail
