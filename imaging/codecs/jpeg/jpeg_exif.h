// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The little of EXIF a JPEG frame reads itself (resolution, and the
// thumbnail that the first IFD after the main one points to), and the APP1
// segment it writes.
//
// References:
//   CIPA DC-008 (Exif 2.32), 4.5.4 and 4.6: https://www.cipa.jp/std/documents/e/DC-008-Translation-2019-E.pdf
//   TIFF 6.0, section 2 (file structure): https://www.itu.int/itudoc/itu-t/com16/tiff-fx/docs/tiff6.pdf
#pragma once

#include <cstddef>
#include <vector>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/com/interfaces.h"

namespace vexmora::jpeg {

// "Exif\0\0", which starts the APP1 payload before the TIFF structure.
inline constexpr BYTE kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

struct ExifFacts {
  double dpiX = 0;  // 0 when not stated
  double dpiY = 0;
  const BYTE* thumbnail = nullptr;  // a JPEG inside the given bytes
  size_t thumbnailSize = 0;
};

// Reads an APP1 payload; false when it is not EXIF. Offsets and counts are
// checked against the payload, so what is returned lies within it.
bool ReadExif(const BYTE* payload, size_t size, ExifFacts* facts);

// An APP1 payload holding the tree, the resolution and, when jpeg is not
// null, that JPEG as the thumbnail in IFD1; empty when there is nothing to
// hold or it is too large for one segment.
std::vector<BYTE> BuildExif(const ExifTree& tree, const BYTE* jpeg, size_t size, double dpiX, double dpiY);

}  // namespace vexmora::jpeg
