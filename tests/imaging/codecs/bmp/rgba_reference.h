// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Images as plain 8-bit RGBA, to compare our decoding with Pillow's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/codec_harness.h"

namespace vexmora::test {

struct Rgba {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint8_t> pixels;  // r, g, b, a per pixel, rows top-down
};

// Pillow's decoding of the file, converted to RGBA; empty when Pillow refuses it.
std::optional<Rgba> PillowRgba(const std::filesystem::path& file);

// One of the formats the BMP decoder produces, expanded to RGBA the plain
// way: palette lookup, 5 and 6-bit fields scaled to 8 bits.
Rgba ToRgba(const Image& image);

// The first pixel (x, y) where a channel differs by more than tolerance,
// only where mask is opaque when given; "" when none does.
std::string FirstDifference(const Rgba& ours, const Rgba& reference, int tolerance,
                            const Rgba* mask = nullptr);

}  // namespace vexmora::test
