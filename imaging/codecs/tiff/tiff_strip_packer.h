// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One strip's samples made into the bytes a TIFF stores for it: the
// predictor, then Deflate through libdeflate, which compresses a whole
// buffer at a time several times faster than zlib at the same size. A
// strip depends on nothing else, so strips are packed on any thread.
//
// References: TIFF Revision 6.0, section 14 (Predictor 2); Adobe TIFF
// Technical Note 3 (Predictor 3, floating point); Adobe Photoshop TIFF
// Technical Notes (compression 8, a zlib stream per strip); RFC 1950.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/com.h"

namespace vexmora::tiff {

struct TiffStripPacking {
  bool deflate = false;    // else stored as they are
  uint16_t predictor = 1;  // PREDICTOR_NONE, _HORIZONTAL or _FLOATINGPOINT
  uint16_t bitsPerSample = 8;
  uint16_t samplesPerPixel = 1;
  int level = 6;  // libdeflate's, 1 to 12
  uint32_t rowBytes = 0;
};

// strip holds whole rows of samples in the machine's byte order (as libtiff
// writes them); the predictor works on it in place. packed receives what
// the strip stores when deflate is set.
HRESULT PackTiffStrip(const TiffStripPacking& packing, std::vector<uint8_t>* strip,
                      std::vector<uint8_t>* packed);

}  // namespace vexmora::tiff
