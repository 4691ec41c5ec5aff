// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the PNG decoder and encoder share: libpng's I/O and error callbacks
// over our stream, and the pixel formats that map to PNG colour types.
//
// References:
//   PNG (Third Edition), W3C Recommendation: https://www.w3.org/TR/png-3/
//   libpng 1.6 manual (libpng-manual.txt): http://www.libpng.org/pub/png/libpng-manual.txt
#pragma once

#include <png.h>

#include <cstdint>

#include "imaging/com/interfaces.h"
#include "imaging/io/library_stream.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::png {

// The iTXt keyword an XMP packet goes under.
inline constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// Callbacks for png_create_*_struct and png_set_*_fn, whose io pointer is a
// LibraryStream. The error callback longjmps to the setjmp of the calling
// function.
void PngOnError(png_structp png, png_const_charp message);
void PngOnWarning(png_structp png, png_const_charp message);
void PngOnRead(png_structp png, png_bytep data, size_t length);
void PngOnWrite(png_structp png, png_bytep data, size_t length);
void PngOnFlush(png_structp png);

// A pixel format that a PNG holds without conversion. 8-bit colour is stored
// BGR(A) in memory; 16-bit samples are little-endian in memory, big-endian in the file.
struct PngFormat {
  const GUID* guid;
  int colorType;
  int bitDepth;
};
const PngFormat* FindPngFormat(const GUID& guid);
const PngFormat* FindPngFormat(int colorType, int bitDepth);

// PNG stores density in pixels per metre.
double DpiFromPixelsPerMetre(png_uint_32 ppm);
png_uint_32 PixelsPerMetreFromDpi(double dpi);

}  // namespace vexmora::png
