// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   Reading and writing image files (the C++ API):
//     https://openexr.com/en/latest/ReadingAndWritingImageFiles.html

#include "imaging/codecs/exr/exr_common.h"

#include <Iex.h>

#include <cstring>
#include <string>

#include "imaging/pixels/pixel_formats.h"

namespace vexmora::exr {
namespace {

// The decoder's six come first, in DecodedExrFormat's order.
const ExrFormat kFormats[] = {
    {&GUID_WICPixelFormat48bppRGBHalf, true, false, 3, "RGB"},
    {&GUID_WICPixelFormat64bppPRGBAHalf, true, true, 4, "RGBA"},
    {&GUID_WICPixelFormat128bppRGBFloat, false, false, 4, "RGB"},
    {&GUID_WICPixelFormat128bppPRGBAFloat, false, true, 4, "RGBA"},
    {&GUID_WICPixelFormat16bppGrayHalf, true, false, 1, "Y"},
    {&GUID_WICPixelFormat32bppGrayFloat, false, false, 1, "Y"},
    {&GUID_WICPixelFormat64bppRGBHalf, true, false, 4, "RGB"},
    {&GUID_WICPixelFormat96bppRGBFloat, false, false, 3, "RGB"},
};

}  // namespace

ExrInStream::ExrInStream(::IStream* stream, uint64_t start, uint64_t size)
    : Imf::IStream("stream"), io_(stream, start), size_(size) {}

// Positions count from the image's first byte, and the result tells the library whether bytes
// remain after this read. With size_ 100 and position 96, reading 4 bytes succeeds and returns
// false, while asking for 5 throws before the stream is touched.
bool ExrInStream::read(char c[], int n) {
  const uint64_t position = io_.position();
  // The order matters: a seek may have gone past the end, and size_ - position is unsigned, so it
  // would wrap to a huge value if position were not compared first.
  if (n < 0 || position > size_ || static_cast<uint64_t>(n) > size_ - position) {
    throw Iex::InputExc("Unexpected end of file.");
  }
  if (!io_.ReadExact(c, static_cast<size_t>(n))) throw Iex::IoExc("Cannot read the stream.");
  return io_.position() < size_;
}

ExrOutStream::ExrOutStream(::IStream* stream, uint64_t start) : Imf::OStream("stream"), io_(stream, start) {}

void ExrOutStream::write(const char c[], int n) {
  // A negative n must be refused before the cast, which would turn it into an enormous length.
  if (n < 0 || !io_.Write(c, static_cast<size_t>(n))) throw Iex::IoExc("Cannot write the stream.");
}

const ExrFormat* FindExrFormat(const GUID& guid) {
  for (const ExrFormat& f : kFormats) {
    if (*f.guid == guid) return &f;
  }
  return nullptr;
}

// The indexes rest on the order of kFormats. Float with alpha gives 2 + 1 = 3, the 128-bit PRGBA
// entry; gray picks entry 4 or 5 and ignores alpha.
const ExrFormat& DecodedExrFormat(bool half, bool alpha, bool gray) {
  if (gray) return kFormats[half ? 4 : 5];
  return kFormats[(half ? 0 : 2) + (alpha ? 1 : 0)];
}

Imf::FrameBuffer ExrRows(const ExrFormat& format, const std::string& layer, const void* pixels, int originX,
                         int originY, UINT width, UINT rows, size_t stride, bool fillPadding) {
  const Imf::PixelType type = format.half ? Imf::HALF : Imf::FLOAT;
  // The 128-bit RGB float format has four samples but three names, so its padding is sample 3, at
  // byte 12 of each pixel.
  const UINT named = static_cast<UINT>(std::strlen(format.channels));
  const IMATH_NAMESPACE::V2i origin(originX, originY);
  Imf::FrameBuffer frameBuffer;
  const auto insert = [&](const std::string& name, UINT sample) {
    const char* at = static_cast<const char*>(pixels) + size_t{sample} * format.SampleBytes();
    // Make shifts the base pointer so that the pixel at origin lands on at, which lets a band in
    // the middle of the image use a buffer holding just its own rows. The slice points into pixels
    // without copying, so that memory must outlive the library's use of the frame buffer.
    frameBuffer.insert(
        name, Imf::Slice::Make(type, at, origin, width, rows, format.PixelBytes(), stride, 1, 1, 1.0));
  };
  for (UINT c = 0; c < named; ++c) insert(layer + format.channels[c], c);
  // A channel the file lacks reads as the fill value.
  if (fillPadding && format.samples > named) insert(layer + "A", named);
  return frameBuffer;
}

}  // namespace vexmora::exr
