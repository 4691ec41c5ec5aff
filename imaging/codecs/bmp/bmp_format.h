// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The BMP file layout both directions share: header sizes, field offsets,
// compression codes, and little-endian access.
//
// Format references:
//   Microsoft, "Bitmap Storage" and the BITMAPFILEHEADER, BITMAPCOREHEADER,
//     BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER structure pages (Win32 docs)
//   IBM, OS/2 Presentation Manager BITMAPINFOHEADER2 (OS/2 2.x bitmaps)
//   Jason Summers, "BMP Suite" notes on RLE, bit fields and questionable files
#pragma once

#include <cstdint>

#include "imaging/com/com.h"

namespace vexmora::bmp {

inline constexpr BYTE kMagic[2] = {'B', 'M'};

// BITMAPFILEHEADER: 14 bytes, offsets from the file's start.
inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kFileSizeField = 2;
inline constexpr uint32_t kPixelOffsetField = 10;

// The info header follows at kFileHeaderSize; its first DWORD is its size.
enum HeaderSize : uint32_t {
  kCoreHeader = 12,      // OS/2 1.x BITMAPCOREHEADER
  kOs2ShortHeader = 16,  // OS/2 2.x header cut after the bit count
  kInfoHeader = 40,      // BITMAPINFOHEADER
  kV2Header = 52,        // + RGB masks
  kV3Header = 56,        // + alpha mask
  kOs2Header = 64,       // OS/2 2.x BITMAPINFOHEADER2
  kV4Header = 108,       // + colour space
  kV5Header = 124,       // + intent and profile
};

// Field offsets within the core header (16-bit sizes).
namespace core {
inline constexpr uint32_t kWidth = 4;
inline constexpr uint32_t kHeight = 6;
inline constexpr uint32_t kBitCount = 10;
}  // namespace core

// Field offsets within the info header and its successors (and OS/2 2.x,
// which shares the first 40 bytes).
namespace info {
inline constexpr uint32_t kSize = 0;
inline constexpr uint32_t kWidth = 4;
inline constexpr uint32_t kHeight = 8;
inline constexpr uint32_t kPlanes = 12;
inline constexpr uint32_t kBitCount = 14;
inline constexpr uint32_t kCompression = 16;
inline constexpr uint32_t kSizeImage = 20;
inline constexpr uint32_t kXPelsPerMeter = 24;
inline constexpr uint32_t kYPelsPerMeter = 28;
inline constexpr uint32_t kClrUsed = 32;
inline constexpr uint32_t kRedMask = 40;       // V2 on; then green, blue
inline constexpr uint32_t kAlphaMask = 52;     // V3 on
inline constexpr uint32_t kCsType = 56;        // V4 on
inline constexpr uint32_t kIntent = 108;       // V5
inline constexpr uint32_t kProfileData = 112;  // from the info header's start
inline constexpr uint32_t kProfileSize = 116;
}  // namespace info

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,  // OS/2 2.x: Huffman 1D
  kJpeg = 4,       // OS/2 2.x: RLE24
  kPng = 5,
  kAlphaBitfields = 6,
};

inline constexpr uint32_t kColorSpaceSrgb = 0x73524742;      // 'sRGB'
inline constexpr uint32_t kColorSpaceEmbedded = 0x4D424544;  // 'MBED'
inline constexpr uint32_t kIntentImages = 4;                 // LCS_GM_IMAGES

// The colour masks of a bit-field pixel.
struct Masks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  uint32_t alpha = 0;
  friend bool operator==(const Masks&, const Masks&) = default;
};
inline constexpr Masks kMasks555{0x7C00, 0x03E0, 0x001F, 0};
inline constexpr Masks kMasks565{0xF800, 0x07E0, 0x001F, 0};
inline constexpr Masks kMasksBgrx{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
inline constexpr Masks kMasksBgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

inline uint16_t ReadLe16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLe16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Rows are padded to whole DWORDs.
inline uint64_t RowStride(uint32_t width, uint32_t bitCount) {
  return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

inline constexpr double kMetresPerInch = 0.0254;

}  // namespace vexmora::bmp
