// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The format converter's intermediate pixels. The 8-bit one is laid out as
// 32bppBGRA (and as a little-endian WICColor), so that format copies straight.
#pragma once

#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora {

struct Bgra8 {
  uint8_t b, g, r, a;
};

struct Rgba16 {
  uint16_t r, g, b, a;
};

// Linear light.
struct RgbaF {
  float r, g, b, a;
};

inline Bgra8 ToBgra8(WICColor c) {
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
          static_cast<uint8_t>(c >> 24)};
}

inline WICColor ToWicColor(Bgra8 p) {
  return static_cast<WICColor>(p.b) | static_cast<WICColor>(p.g) << 8 | static_cast<WICColor>(p.r) << 16 |
         static_cast<WICColor>(p.a) << 24;
}

}  // namespace vexmora
