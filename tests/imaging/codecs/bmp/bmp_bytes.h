// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Small BMP files built field by field, so each guard gets the one lie it trips on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::test {

struct BmpFields {
  uint32_t headerSize = 40;  // 12 writes the OS/2 1.x core header
  int32_t width = 4;
  int32_t height = 2;  // negative: top-down
  uint16_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  // Red, green, blue (and alpha): after a 40-byte header, else in the header's mask fields.
  std::vector<uint32_t> masks;
  uint32_t colorSpace = 0;              // V4 and V5
  std::vector<uint8_t> profile;         // V5: placed after the pixels, marked embedded
  std::vector<WICColor> palette;        // 3-byte entries with a core header, else 4
  std::vector<uint8_t> pixels;          // as stored in the file
  std::optional<uint32_t> pixelOffset;  // default: right after the palette
};

std::vector<uint8_t> BuildBmp(const BmpFields& fields);

// A valid 8-bit image with a palette of `colors` grays and pixels 0, 1, 2, ...
BmpFields Indexed8(int32_t width, int32_t height, uint32_t colors = 4);

}  // namespace vexmora::test
