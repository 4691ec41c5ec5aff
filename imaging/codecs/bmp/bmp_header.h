// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a BMP file's headers say, read and checked against the stream before
// any pixel is touched.
//
// Format references: see bmp_format.h.
#pragma once

#include <vector>

#include "imaging/codecs/bmp/bmp_format.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/color_context.h"

namespace vexmora::bmp {

enum class Encoding {
  Raw,        // rows stored as the pixel format lays them out
  Bitfields,  // 16 or 32-bit words whose masks no native format matches
  Rle8,
  Rle4,
};

struct Layout {
  UINT width = 0;
  UINT height = 0;
  bool topDown = false;
  UINT bitCount = 0;
  Encoding encoding = Encoding::Raw;
  // Raw and Bitfields: the decoded format. RLE: the indexed format, which
  // the decoder replaces when the data leaves pixels undefined.
  GUID format{};
  Masks masks;              // Bitfields
  uint64_t pixelStart = 0;  // absolute stream positions
  uint64_t pixelEnd = 0;    // end of the stream
  uint64_t rowStride = 0;   // Raw and Bitfields
  std::vector<WICColor> palette;
  double dpiX = 96.0;
  double dpiY = 96.0;
  std::vector<IccProfile> profiles;  // the embedded one, if any
};

// Reads the headers at the stream's current position. Failures:
// WINCODEC_ERR_UNKNOWNIMAGEFORMAT (not a BMP), WINCODEC_ERR_BADHEADER (a
// field out of range or inconsistent), WINCODEC_ERR_IMAGESIZEOUTOFRANGE,
// WINCODEC_ERR_UNSUPPORTEDOPERATION (embedded JPEG or PNG, OS/2 Huffman or
// RLE24), WINCODEC_ERR_BADIMAGE (pixel data past the end of the stream).
HRESULT ReadLayout(IStream* stream, Layout* layout);

}  // namespace vexmora::bmp
