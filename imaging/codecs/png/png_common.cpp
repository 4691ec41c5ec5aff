// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   PNG (Third Edition), W3C Recommendation: https://www.w3.org/TR/png-3/
//   libpng 1.6 manual (libpng-manual.txt): http://www.libpng.org/pub/png/libpng-manual.txt

#include "imaging/codecs/png/png_common.h"

#include <cmath>

namespace vexmora::png {
namespace {

constexpr double kMetresPerInch = 0.0254;

// No colour type and depth pair occurs twice, and no GUID does, so either lookup has at most one
// answer. Gray with alpha has no row: the decoder turns it into RGBA before it looks here.
const PngFormat kFormats[] = {
    {&GUID_WICPixelFormatBlackWhite, PNG_COLOR_TYPE_GRAY, 1},
    {&GUID_WICPixelFormat2bppGray, PNG_COLOR_TYPE_GRAY, 2},
    {&GUID_WICPixelFormat4bppGray, PNG_COLOR_TYPE_GRAY, 4},
    {&GUID_WICPixelFormat8bppGray, PNG_COLOR_TYPE_GRAY, 8},
    {&GUID_WICPixelFormat16bppGray, PNG_COLOR_TYPE_GRAY, 16},
    {&GUID_WICPixelFormat1bppIndexed, PNG_COLOR_TYPE_PALETTE, 1},
    {&GUID_WICPixelFormat2bppIndexed, PNG_COLOR_TYPE_PALETTE, 2},
    {&GUID_WICPixelFormat4bppIndexed, PNG_COLOR_TYPE_PALETTE, 4},
    {&GUID_WICPixelFormat8bppIndexed, PNG_COLOR_TYPE_PALETTE, 8},
    {&GUID_WICPixelFormat24bppBGR, PNG_COLOR_TYPE_RGB, 8},
    {&GUID_WICPixelFormat48bppRGB, PNG_COLOR_TYPE_RGB, 16},
    {&GUID_WICPixelFormat32bppBGRA, PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {&GUID_WICPixelFormat64bppRGBA, PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

LibraryStream* IoOf(png_structp png) { return static_cast<LibraryStream*>(png_get_io_ptr(png)); }

}  // namespace

// libpng requires that this never returns. The jump skips destructors, so the function that called
// setjmp must still be running, and the message is dropped.
void PngOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngOnWarning(png_structp, png_const_charp) {}

// A short read must end in png_error, as libpng takes a return to mean that all length bytes are
// there.
void PngOnRead(png_structp png, png_bytep data, size_t length) {
  if (!IoOf(png)->ReadExact(data, length)) png_error(png, "Read Error");
}

void PngOnWrite(png_structp png, png_bytep data, size_t length) {
  if (!IoOf(png)->Write(data, length)) png_error(png, "Write Error");
}

// Must exist though empty: given a null flush function, libpng may fall back on its stdio one,
// which treats the io pointer as a FILE.
void PngOnFlush(png_structp) {}

const PngFormat* FindPngFormat(const GUID& guid) {
  for (const PngFormat& f : kFormats) {
    if (*f.guid == guid) return &f;
  }
  return nullptr;
}

const PngFormat* FindPngFormat(int colorType, int bitDepth) {
  for (const PngFormat& f : kFormats) {
    if (f.colorType == colorType && f.bitDepth == bitDepth) return &f;
  }
  return nullptr;
}

double DpiFromPixelsPerMetre(png_uint_32 ppm) { return ppm * kMetresPerInch; }

// 96 dpi gives 3779.53, stored as 3780, which reads back as 96.012. Zero means no usable density
// (too small, too large or NaN), and the encoder then writes no pHYs.
png_uint_32 PixelsPerMetreFromDpi(double dpi) {
  const double ppm = std::round(dpi / kMetresPerInch);
  return ppm >= 1 && ppm <= PNG_UINT_31_MAX ? static_cast<png_uint_32>(ppm) : 0;
}

}  // namespace vexmora::png
