// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Small OpenEXR files written by the library itself, in memory, and the
// library's own reading of a file: what the codec is checked against.
#pragma once

#include <ImfCompression.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/codec_harness.h"

namespace vexmora::test {

struct ExrFixture {
  int width = 9;
  int height = 7;
  int originX = 0;  // the data window's top left
  int originY = 0;
  bool half = true;
  bool alpha = false;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  bool tiled = false;
  int tileWidth = 4;
  int tileHeight = 4;
  bool mipmaps = false;
  std::optional<std::array<float, 8>> chromaticities;  // red, green, blue, white (x, y)
  float xDensity = 0;                                  // 0: none
  std::vector<std::string> channels;                   // names, instead of R, G, B (and A)
};

// Sample c (R, G, B, A, or the channels named) of pixel (x, y) of the data window: colour from
// -1 to 4.5 in quarters (exact in half), alpha from 0.25 to 1.
float FixtureSample(int x, int y, int c);

std::vector<uint8_t> WriteExrFixture(const ExrFixture& fixture);

// The library's reading of a file: R, G, B, A floats a pixel of the data
// window (Y in all three for gray, A is 1 where the file has none).
// Of a layered file, the channels whose names start with layer ("ViewLayer.Combined.").
std::vector<float> ReadWithLibrary(const std::vector<uint8_t>& bytes, int* width, int* height,
                                   const std::string& layer = "");

// The compression a file's header names.
Imf::Compression ExrCompressionOf(const std::vector<uint8_t>& bytes);
// The file's chromaticities attribute (red, green, blue, white: x, y), if it has one.
std::optional<std::array<float, 8>> ExrChromaticitiesOf(const std::vector<uint8_t>& bytes);

// A decoded half or float RGB(A) or gray image as R, G, B, A floats a pixel
// (gray in all three, A is 1 where the format has none); padding is skipped.
std::vector<float> RgbaOf(const Image& image);

}  // namespace vexmora::test
