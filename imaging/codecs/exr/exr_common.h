// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the OpenEXR decoder and encoder share: the C++ library's streams over
// ours, its exceptions turned into failure codes, and the pixel formats that
// map to R, G, B (and A) channels.
//
// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   Reading and writing image files (the C++ API):
//     https://openexr.com/en/latest/ReadingAndWritingImageFiles.html
#pragma once

#include <ImfFrameBuffer.h>
#include <ImfIO.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "imaging/com/interfaces.h"
#include "imaging/io/library_stream.h"

namespace vexmora::exr {

// The library's input over our stream, from the image's first byte; a read
// past the image's end throws, as the library expects of a short file.
class ExrInStream final : public Imf::IStream {
 public:
  ExrInStream(::IStream* stream, uint64_t start, uint64_t size);

  bool read(char c[], int n) override;
  uint64_t tellg() override { return io_.position(); }
  void seekg(uint64_t position) override { io_.MoveTo(position); }

  // The stream's own failure, when a read of it failed.
  HRESULT failure() const { return io_.failure(); }

 private:
  LibraryStream io_;  // the library's own IStream is this class's base
  uint64_t size_;
};

// The library's output over our stream, positions counted from where the
// image starts.
class ExrOutStream final : public Imf::OStream {
 public:
  ExrOutStream(::IStream* stream, uint64_t start);

  void write(const char c[], int n) override;
  uint64_t tellp() override { return io_.position(); }
  void seekp(uint64_t position) override { io_.MoveTo(position); }

  HRESULT failure() const { return io_.failure(); }

 private:
  LibraryStream io_;
};

// Runs a call into the library; what it throws becomes a failure code: the
// stream's own failure where it had one, else otherwise.
template <class Call, class Stream>
HRESULT CallExr(Call&& call, const Stream& stream, HRESULT otherwise) noexcept {
  try {
    call();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return FAILED(stream.failure()) ? stream.failure() : otherwise;
  }
}

// A pixel format that maps to OpenEXR channels without conversion: R, G, B
// and, with alpha, A (premultiplied, as OpenEXR stores colour), or Y for
// gray; each half or float. A fourth sample without alpha is padding.
struct ExrFormat {
  const GUID* guid;
  bool half;
  bool alpha;
  UINT samples;          // per pixel in memory
  const char* channels;  // their names, one letter each, in memory order

  UINT SampleBytes() const { return half ? 2 : 4; }
  UINT PixelBytes() const { return samples * SampleBytes(); }
  bool Gray() const { return channels[0] == 'Y'; }
};
const ExrFormat* FindExrFormat(const GUID& guid);
// What a decoder yields for channels of these kinds.
const ExrFormat& DecodedExrFormat(bool half, bool alpha, bool gray);

// Slices for rows rows of the image's full width, the first of them at
// (originX, originY) in the file's data window and at pixels, stride bytes
// apart; the channels' names start with layer. Padding, when filled, reads as 1.0.
Imf::FrameBuffer ExrRows(const ExrFormat& format, const std::string& layer, const void* pixels, int originX,
                         int originY, UINT width, UINT rows, size_t stride, bool fillPadding);

}  // namespace vexmora::exr
