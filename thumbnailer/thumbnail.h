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
  Size image;    // the first frame as shown
  Size decoded;  // what was decoded: the image, or its reduced form
  Size written;  // the PNG
  bool reduced = false;
};

// The first frame of input, reduced by area averaging. Where the codec
// offers a thumbnail at least as large as the result (HD Photo decodes one
// at 1/16 of each side), that is decoded instead of the whole image. output
// appears only when complete; on failure an existing file stays as it was.
HRESULT WriteThumbnail(IWICImagingFactory* factory, const std::wstring& input, UINT size,
                       const std::wstring& output, ThumbnailReport* report = nullptr);

}  // namespace vexmora::thumbnail
