// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Offsets written out here from the format's description rather than taken
// from the codec's own header, so a wrong offset there shows.
#include "tests/imaging/codecs/bmp/bmp_bytes.h"

#include <algorithm>

namespace vexmora::test {
namespace {

// Lays out a BMP in memory from a struct of fields, and fills such a struct for a simple gray
// image. BuildBmp works out where each part starts, zeroes a buffer that reaches the furthest end,
// then writes header, palette, pixels and profile in that order. Fields are stored as given
// without being checked against each other, so a caller can make them disagree. Numbers go in low
// byte first, with no bounds check on the offset.
void Put16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> BuildBmp(const BmpFields& f) {
  const bool core = f.headerSize == 12;
  // Only a 40-byte header has its masks outside it, where they push the palette back: four masks
  // move it from 54 to 70.
  const size_t maskBytes = f.headerSize == 40 ? f.masks.size() * 4 : 0;
  const size_t entry = core ? 3 : 4;
  const size_t tableAt = 14 + f.headerSize + maskBytes;
  const size_t pixelsAt = f.pixelOffset.value_or(static_cast<uint32_t>(tableAt + f.palette.size() * entry));
  // Takes the later end, so the profile clears the palette even when pixelOffset points into or
  // before it.
  const size_t profileAt = std::max(pixelsAt + f.pixels.size(), tableAt + f.palette.size() * entry);
  std::vector<uint8_t> out(std::max(pixelsAt + f.pixels.size(), profileAt + f.profile.size()), 0);

  out[0] = 'B';
  out[1] = 'M';
  Put32(&out, 2, static_cast<uint32_t>(out.size()));
  Put32(&out, 10, static_cast<uint32_t>(pixelsAt));
  const size_t h = 14;
  Put32(&out, h, f.headerSize);
  if (core) {
    Put16(&out, h + 4, static_cast<uint32_t>(f.width));
    Put16(&out, h + 6, static_cast<uint32_t>(f.height));
    Put16(&out, h + 8, 1);
    Put16(&out, h + 10, f.bitCount);
  } else {
    Put32(&out, h + 4, static_cast<uint32_t>(f.width));
    // The cast keeps the sign bits: -2 is stored as 0xFFFFFFFE, which marks a top-down image.
    Put32(&out, h + 8, static_cast<uint32_t>(f.height));
    Put16(&out, h + 12, 1);
    Put16(&out, h + 14, f.bitCount);
    Put32(&out, h + 16, f.compression);
    Put32(&out, h + 20, static_cast<uint32_t>(f.pixels.size()));
    Put32(&out, h + 24, static_cast<uint32_t>(f.xPelsPerMeter));
    Put32(&out, h + 28, static_cast<uint32_t>(f.yPelsPerMeter));
    Put32(&out, h + 32, f.colorsUsed);
    // Right after a 40-byte header, or in the mask fields from V2 on: the same place.
    for (size_t i = 0; i < f.masks.size(); ++i) Put32(&out, h + 40 + 4 * i, f.masks[i]);
    if (f.headerSize >= 108) Put32(&out, h + 56, f.colorSpace);
    if (f.headerSize >= 124 && !f.profile.empty()) {
      Put32(&out, h + 56, 0x4D424544);  // 'MBED'
      // Counted from the start of the info header, not of the file.
      Put32(&out, h + 112, static_cast<uint32_t>(profileAt - h));
      Put32(&out, h + 116, static_cast<uint32_t>(f.profile.size()));
    }
  }
  // Must follow the header fields: a 16-byte header ends at 30, but the fields above run up to 50,
  // and palette and pixels have to overwrite that spill.
  for (size_t i = 0; i < f.palette.size(); ++i) {
    const WICColor c = f.palette[i];
    out[tableAt + i * entry] = static_cast<uint8_t>(c);
    out[tableAt + i * entry + 1] = static_cast<uint8_t>(c >> 8);
    out[tableAt + i * entry + 2] = static_cast<uint8_t>(c >> 16);
  }
  std::copy(f.pixels.begin(), f.pixels.end(), out.begin() + static_cast<std::ptrdiff_t>(pixelsAt));
  std::copy(f.profile.begin(), f.profile.end(), out.begin() + static_cast<std::ptrdiff_t>(profileAt));
  return out;
}

// Needs 1 to 256 colors, since the count is a divisor below and each index is one byte.
BmpFields Indexed8(int32_t width, int32_t height, uint32_t colors) {
  BmpFields f;
  f.width = width;
  f.height = height;
  f.colorsUsed = colors;
  for (uint32_t i = 0; i < colors; ++i) {
    // Spreads the grays evenly: four colors give 0, 85, 170 and 255.
    const WICColor v = i * 255 / (colors > 1 ? colors - 1 : 1);
    f.palette.push_back(0xFF000000u | v << 16 | v << 8 | v);
  }
  // Rows are padded to a multiple of four bytes, so a width of 5 takes 8.
  const uint32_t stride = (static_cast<uint32_t>(width) + 3) / 4 * 4;
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  f.pixels.assign(static_cast<size_t>(stride) * rows, 0);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(width); ++x) {
      // Counts on across rows without the padding: with width 5 and four colors, the second row
      // starts at 1.
      f.pixels[y * stride + x] = static_cast<uint8_t>((y * width + x) % colors);
    }
  }
  return f;
}

}  // namespace vexmora::test
