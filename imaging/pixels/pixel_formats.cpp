// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/pixel_formats.h"

#include <cstring>

namespace vexmora {
namespace {

using S = SampleType;

const PixelFormatInfo kFormats[] = {
    {GUID_WICPixelFormat1bppIndexed, "1bppIndexed", 1, "I", 1, S::UNorm, false},
    {GUID_WICPixelFormat2bppIndexed, "2bppIndexed", 2, "I", 2, S::UNorm, false},
    {GUID_WICPixelFormat4bppIndexed, "4bppIndexed", 4, "I", 4, S::UNorm, false},
    {GUID_WICPixelFormat8bppIndexed, "8bppIndexed", 8, "I", 8, S::UNorm, false},
    {GUID_WICPixelFormatBlackWhite, "BlackWhite", 1, "K", 1, S::UNorm, false},
    {GUID_WICPixelFormat2bppGray, "2bppGray", 2, "K", 2, S::UNorm, false},
    {GUID_WICPixelFormat4bppGray, "4bppGray", 4, "K", 4, S::UNorm, false},
    {GUID_WICPixelFormat8bppGray, "8bppGray", 8, "K", 8, S::UNorm, false},
    {GUID_WICPixelFormat8bppAlpha, "8bppAlpha", 8, "A", 8, S::UNorm, false},
    {GUID_WICPixelFormat16bppGray, "16bppGray", 16, "K", 16, S::UNorm, false},
    {GUID_WICPixelFormat16bppGrayHalf, "16bppGrayHalf", 16, "K", 16, S::Half, false},
    {GUID_WICPixelFormat16bppGrayFixedPoint, "16bppGrayFixedPoint", 16, "K", 16, S::Fixed16, false},
    {GUID_WICPixelFormat32bppGrayFloat, "32bppGrayFloat", 32, "K", 32, S::Float, false},
    {GUID_WICPixelFormat32bppGrayFixedPoint, "32bppGrayFixedPoint", 32, "K", 32, S::Fixed32, false},
    // Packed words, little-endian, fields from the most significant bit down.
    {GUID_WICPixelFormat16bppBGR555, "16bppBGR555", 16, "XRGB", 5, S::Packed, false},
    {GUID_WICPixelFormat16bppBGR565, "16bppBGR565", 16, "RGB", 6, S::Packed, false},
    {GUID_WICPixelFormat16bppBGRA5551, "16bppBGRA5551", 16, "ARGB", 5, S::Packed, false},
    {GUID_WICPixelFormat32bppBGR101010, "32bppBGR101010", 32, "XRGB", 10, S::Packed, false},
    {GUID_WICPixelFormat32bppRGBE, "32bppRGBE", 32, "RGBE", 8, S::Packed, false},
    {GUID_WICPixelFormat24bppBGR, "24bppBGR", 24, "BGR", 8, S::UNorm, false},
    {GUID_WICPixelFormat24bppRGB, "24bppRGB", 24, "RGB", 8, S::UNorm, false},
    {GUID_WICPixelFormat32bppBGR, "32bppBGR", 32, "BGRX", 8, S::UNorm, false},
    {GUID_WICPixelFormat32bppBGRA, "32bppBGRA", 32, "BGRA", 8, S::UNorm, false},
    {GUID_WICPixelFormat32bppPBGRA, "32bppPBGRA", 32, "BGRA", 8, S::UNorm, true},
    {GUID_WICPixelFormat32bppRGB, "32bppRGB", 32, "RGBX", 8, S::UNorm, false},
    {GUID_WICPixelFormat32bppRGBA, "32bppRGBA", 32, "RGBA", 8, S::UNorm, false},
    {GUID_WICPixelFormat32bppPRGBA, "32bppPRGBA", 32, "RGBA", 8, S::UNorm, true},
    {GUID_WICPixelFormat48bppRGB, "48bppRGB", 48, "RGB", 16, S::UNorm, false},
    {GUID_WICPixelFormat48bppBGR, "48bppBGR", 48, "BGR", 16, S::UNorm, false},
    {GUID_WICPixelFormat48bppRGBHalf, "48bppRGBHalf", 48, "RGB", 16, S::Half, false},
    {GUID_WICPixelFormat48bppRGBFixedPoint, "48bppRGBFixedPoint", 48, "RGB", 16, S::Fixed16, false},
    {GUID_WICPixelFormat64bppRGB, "64bppRGB", 64, "RGBX", 16, S::UNorm, false},
    {GUID_WICPixelFormat64bppRGBA, "64bppRGBA", 64, "RGBA", 16, S::UNorm, false},
    {GUID_WICPixelFormat64bppBGRA, "64bppBGRA", 64, "BGRA", 16, S::UNorm, false},
    {GUID_WICPixelFormat64bppPRGBA, "64bppPRGBA", 64, "RGBA", 16, S::UNorm, true},
    {GUID_WICPixelFormat64bppPBGRA, "64bppPBGRA", 64, "BGRA", 16, S::UNorm, true},
    {GUID_WICPixelFormat64bppRGBAHalf, "64bppRGBAHalf", 64, "RGBA", 16, S::Half, false},
    {GUID_WICPixelFormat64bppPRGBAHalf, "64bppPRGBAHalf", 64, "RGBA", 16, S::Half, true},
    {GUID_WICPixelFormat64bppRGBHalf, "64bppRGBHalf", 64, "RGBX", 16, S::Half, false},
    {GUID_WICPixelFormat64bppRGBAFixedPoint, "64bppRGBAFixedPoint", 64, "RGBA", 16, S::Fixed16, false},
    {GUID_WICPixelFormat64bppRGBFixedPoint, "64bppRGBFixedPoint", 64, "RGBX", 16, S::Fixed16, false},
    {GUID_WICPixelFormat96bppRGBFloat, "96bppRGBFloat", 96, "RGB", 32, S::Float, false},
    {GUID_WICPixelFormat96bppRGBFixedPoint, "96bppRGBFixedPoint", 96, "RGB", 32, S::Fixed32, false},
    {GUID_WICPixelFormat128bppRGBAFloat, "128bppRGBAFloat", 128, "RGBA", 32, S::Float, false},
    {GUID_WICPixelFormat128bppPRGBAFloat, "128bppPRGBAFloat", 128, "RGBA", 32, S::Float, true},
    {GUID_WICPixelFormat128bppRGBFloat, "128bppRGBFloat", 128, "RGBX", 32, S::Float, false},
    {GUID_WICPixelFormat128bppRGBAFixedPoint, "128bppRGBAFixedPoint", 128, "RGBA", 32, S::Fixed32, false},
    {GUID_WICPixelFormat128bppRGBFixedPoint, "128bppRGBFixedPoint", 128, "RGBX", 32, S::Fixed32, false},
    {GUID_WICPixelFormat32bppCMYK, "32bppCMYK", 32, "CMYk", 8, S::UNorm, false},
    {GUID_WICPixelFormat64bppCMYK, "64bppCMYK", 64, "CMYk", 16, S::UNorm, false},
    {GUID_WICPixelFormat40bppCMYKAlpha, "40bppCMYKAlpha", 40, "CMYkA", 8, S::UNorm, false},
    {GUID_WICPixelFormat80bppCMYKAlpha, "80bppCMYKAlpha", 80, "CMYkA", 16, S::UNorm, false},
};

}  // namespace

// Goes by the letter A alone, so 8bppAlpha and 40bppCMYKAlpha count, while 32bppBGR, whose fourth
// byte is padding, does not. Indexed formats answer false even when their palette holds
// transparent colours.
bool PixelFormatInfo::HasAlpha() const { return std::strchr(channels, 'A') != nullptr; }

// Counts padding and exponent too: 32bppBGR and 32bppRGBE both give 4. For packed formats, count
// times bits per channel need not match the pixel size: 16bppBGR565 gives 3 x 6 = 18.
UINT PixelFormatInfo::ChannelCount() const { return static_cast<UINT>(std::strlen(channels)); }

// Scans the table from the top, so look a format up once per image rather than per pixel. The
// pointer leads into static storage: it stays valid and must not be freed. A format without a row
// gives null, which callers have to check.
const PixelFormatInfo* FindPixelFormat(const GUID& format) {
  for (const auto& info : kFormats) {
    if (info.guid == format) return &info;
  }
  return nullptr;
}

// The fewest whole bytes that hold a row, with no alignment: 10 pixels of 1bppIndexed take (10 +
// 7) / 8 = 2 bytes, and 3 pixels of 24bppBGR take 9. A caller that needs a padded stride has to
// round up itself.
UINT RowBytes(const PixelFormatInfo& info, UINT width) {
  // Widened before multiplying: 40000000 pixels at 128 bits make 5120000000 bits, past 32 bits,
  // though the 640000000 bytes still fit.
  const uint64_t bits = static_cast<uint64_t>(info.bitsPerPixel) * width;
  const uint64_t bytes = (bits + 7) / 8;
  // 0 stands for a row too long for a UINT, at 128 bits per pixel from 268435456 pixels on. A
  // width of 0 gives the same answer.
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<UINT>(bytes);
}

}  // namespace vexmora
