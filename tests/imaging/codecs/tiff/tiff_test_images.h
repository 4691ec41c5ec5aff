// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Images the TIFF encoder tests write: every format it stores as it is,
// filled with seeded noise.
#pragma once

#include <random>
#include <vector>

#include "tests/support/codec_harness.h"

namespace vexmora::test {

inline const std::vector<GUID>& TiffNativeFormats() {
  static const std::vector<GUID> formats = {
      GUID_WICPixelFormatBlackWhite,       GUID_WICPixelFormat2bppGray,
      GUID_WICPixelFormat4bppGray,         GUID_WICPixelFormat8bppGray,
      GUID_WICPixelFormat16bppGray,        GUID_WICPixelFormat16bppGrayHalf,
      GUID_WICPixelFormat32bppGrayFloat,   GUID_WICPixelFormat1bppIndexed,
      GUID_WICPixelFormat2bppIndexed,      GUID_WICPixelFormat4bppIndexed,
      GUID_WICPixelFormat8bppIndexed,      GUID_WICPixelFormat24bppRGB,
      GUID_WICPixelFormat48bppRGB,         GUID_WICPixelFormat48bppRGBHalf,
      GUID_WICPixelFormat96bppRGBFloat,    GUID_WICPixelFormat32bppRGBA,
      GUID_WICPixelFormat32bppPRGBA,       GUID_WICPixelFormat64bppRGBA,
      GUID_WICPixelFormat64bppPRGBA,       GUID_WICPixelFormat64bppRGBAHalf,
      GUID_WICPixelFormat64bppPRGBAHalf,   GUID_WICPixelFormat128bppRGBAFloat,
      GUID_WICPixelFormat128bppPRGBAFloat, GUID_WICPixelFormat32bppCMYK,
      GUID_WICPixelFormat64bppCMYK,        GUID_WICPixelFormat40bppCMYKAlpha,
      GUID_WICPixelFormat80bppCMYKAlpha,
  };
  return formats;
}

// Noise in every bit a pixel has (row padding stays zero, as decoders leave
// it); an indexed image gets a full palette of opaque colours.
inline Image NoiseImage(const GUID& format, UINT width, UINT height, uint32_t seed) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  const PixelFormatInfo& info = *FindPixelFormat(format);
  std::mt19937 random(seed);
  const UINT stride = image.stride();
  image.pixels.resize(size_t{stride} * height);
  for (auto& byte : image.pixels) byte = static_cast<BYTE>(random());
  const UINT usedBits = width * info.bitsPerPixel % 8;
  if (usedBits) {
    for (UINT y = 0; y < height; ++y)
      image.pixels[size_t{stride} * y + stride - 1] &= static_cast<BYTE>(0xFF00 >> usedBits);
  }
  if (info.IsIndexed()) {
    for (UINT i = 0; i < (1u << info.bitsPerPixel); ++i)
      image.palette.push_back(0xFF000000u | (random() & 0xFFFFFF));
  }
  return image;
}

}  // namespace vexmora::test
