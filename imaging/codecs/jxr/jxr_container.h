// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A (the TIFF-like container: header,
// image file directory, tags 0xBC01..0xBCC3, 0x8773) and section 8.3 (the
// image header: "WMPHOTO", flags, width and height).

// What the container says of its one image, read by our own careful code so
// that nothing malformed reaches libjxr unchecked.
#pragma once

#include <cstddef>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::jxr {

struct JxrContainer {
  GUID storedFormat{};   // as the file names it
  GUID pixelFormat{};    // what it decodes to
  UINT storedWidth = 0;  // as encoded, before the orientation
  UINT storedHeight = 0;
  uint8_t orientation = 0;  // jxr orientation (0 when the tag is absent)
  double dpiX = 96.0;
  double dpiY = 96.0;
  bool planarAlpha = false;
  std::vector<uint8_t> iccProfile;
  UINT exifColorSpace = 0;  // EXIF ColorSpace (0xA001); 0 when absent
  // Stored rows where the image's tile rows start; {0} for one tile row.
  std::vector<UINT> tileRowStarts{0};

  UINT Width() const;  // as shown
  UINT Height() const;
};

// "II", 0xBC and version 0 or 1.
bool LooksLikeJxrHeader(const BYTE* head, size_t size);

// Reads the container from the start of stream. WINCODEC_ERR_BADHEADER for
// anything inconsistent or pointing outside the stream,
// WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, WINCODEC_ERR_IMAGESIZEOUTOFRANGE.
HRESULT ReadJxrContainer(IStream* stream, JxrContainer* container);

}  // namespace vexmora::jxr
