// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Rows through libtiff's RGBA reader, for directories no pixel format here
// holds as stored (YCbCr without JPEG, old-style JPEG, CIE Lab, LogLuv). It
// works on whole-width bands that start where YCbCr subsampling blocks do.
//
// References: libtiff's TIFFRGBAImage interface (tif_getimage.c); TIFF
// Revision 6.0, section 21 (YCbCrSubSampling).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "imaging/codecs/tiff/tiff_common.h"

namespace vexmora::tiff {

class TiffRgbaReader {
 public:
  HRESULT Open(TIFF* tif, uint32_t width, uint32_t height);
  // Row y, full width, as libtiff's packed words (read with TIFFGetR and friends).
  HRESULT Row(TiffHandle& handle, uint32_t y, const uint32_t** row);

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bandRows_ = 0;
  uint32_t bandStart_ = UINT32_MAX;
  std::vector<uint32_t> band_;
};

// Writes count pixels of libtiff's RGBA words as 24bppRGB, or 32bppPRGBA
// (libtiff premultiplies) when withAlpha.
void RgbaWordsToPixels(const uint32_t* words, uint32_t count, bool withAlpha, uint8_t* out);

}  // namespace vexmora::tiff
