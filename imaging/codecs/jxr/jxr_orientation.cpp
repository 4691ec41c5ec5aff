// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): jxrlib ORIENTATION (flips first, then the clockwise
// rotation); WICBitmapTransformOptions (rotation first, then the flips).

#include "imaging/codecs/jxr/jxr_orientation.h"

#include <algorithm>
#include <cstring>

namespace vexmora::jxr {

void StoredPosition(uint8_t orientation, uint32_t storedWidth, uint32_t storedHeight, uint32_t x, uint32_t y,
                    uint32_t* storedX, uint32_t* storedY) {
  uint32_t fx = x, fy = y;
  if (orientation & kRotateClockwise) {
    fx = y;
    fy = storedHeight - 1 - x;
  }
  *storedX = (orientation & kFlipHorizontal) ? storedWidth - 1 - fx : fx;
  *storedY = (orientation & kFlipVertical) ? storedHeight - 1 - fy : fy;
}

uint8_t OrientationForTransform(uint8_t transform) {
  // [quarter turns][flip horizontal, flip vertical]: a flip after a
  // quarter turn is the other flip before it.
  static constexpr uint8_t kTable[4][4] = {
      {0, 1, 2, 3},  // none, V, H, HV
      {4, 6, 5, 7},
      {3, 2, 1, 0},
      {7, 5, 6, 4},
  };
  const int flips = ((transform & 0x8) ? 2 : 0) | ((transform & 0x10) ? 1 : 0);
  return kTable[transform & 3][flips];
}

void CopyPixel(const uint8_t* from, uint32_t fromX, uint8_t* to, uint32_t toX, uint32_t bitsPerPixel) {
  if (bitsPerPixel == 1) {
    const bool set = (from[fromX / 8] >> (7 - fromX % 8)) & 1;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (toX % 8));
    to[toX / 8] = set ? (to[toX / 8] | mask) : (to[toX / 8] & ~mask);
    return;
  }
  const uint32_t bytes = bitsPerPixel / 8;
  std::memcpy(to + size_t{toX} * bytes, from + size_t{fromX} * bytes, bytes);
}

void MirrorRow(uint8_t* row, uint32_t width, uint32_t bitsPerPixel) {
  if (width == 0) return;
  if (bitsPerPixel == 1) {
    for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
      const bool bitA = (row[a / 8] >> (7 - a % 8)) & 1;
      const bool bitB = (row[b / 8] >> (7 - b % 8)) & 1;
      if (bitA != bitB) {
        row[a / 8] ^= static_cast<uint8_t>(0x80u >> (a % 8));
        row[b / 8] ^= static_cast<uint8_t>(0x80u >> (b % 8));
      }
    }
    return;
  }
  const uint32_t bytes = bitsPerPixel / 8;
  for (uint32_t a = 0, b = width - 1; a < b; ++a, --b)
    std::swap_ranges(row + size_t{a} * bytes, row + size_t{a + 1} * bytes, row + size_t{b} * bytes);
}

}  // namespace vexmora::jxr
