// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: libtiff's TIFFRGBAImageBegin/Get/End, row_offset and
// req_orientation; TIFF Revision 6.0, sections 21 (YCbCr) and 3 (strips).

#include "imaging/codecs/tiff/tiff_rgba_reader.h"

#include <algorithm>
#include <new>

namespace vexmora::tiff {
namespace {

// Bands of at most this much decoded RGBA.
constexpr uint64_t kBandBytes = uint64_t{16} << 20;

}  // namespace

HRESULT TiffRgbaReader::Open(TIFF* tif, uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  uint32_t blockRows = height;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockRows);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockRows);
  }
  uint16_t photometric = 0, subsampleX = 1, subsampleY = 1;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_YCBCR)
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &subsampleX, &subsampleY);
  const uint32_t unit = std::max<uint32_t>(subsampleY, 1);
  // A whole strip or tile row where it fits, so each is decoded once; a
  // multiple of the subsampling height, so a band starts on a block of it.
  const uint64_t fitting = std::max<uint64_t>(kBandBytes / (uint64_t{width} * 4), 1);
  const uint64_t rows = std::min<uint64_t>(std::clamp<uint64_t>(blockRows, 1, height), fitting);
  bandRows_ = static_cast<uint32_t>(std::max<uint64_t>(rows / unit * unit, unit));
  bandStart_ = UINT32_MAX;
  band_.clear();
  return S_OK;
}

HRESULT TiffRgbaReader::Row(TiffHandle& handle, uint32_t y, const uint32_t** row) {
  if (y >= height_) return E_INVALIDARG;
  const uint32_t start = y / bandRows_ * bandRows_;
  if (start != bandStart_) {
    bandStart_ = UINT32_MAX;
    const uint32_t rows = std::min(bandRows_, height_ - start);
    try {
      band_.assign(size_t{width_} * rows, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, handle.tif(), 1, message)) {
      handle.Note(message);
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    // Rows as stored, top first: asking for the file's own orientation flips nothing.
    image.req_orientation = image.orientation;
    image.row_offset = static_cast<int>(start);
    image.col_offset = 0;
    const int ok = TIFFRGBAImageGet(&image, band_.data(), width_, rows);
    TIFFRGBAImageEnd(&image);
    if (!ok) return handle.Failure(WINCODEC_ERR_BADIMAGE);
    bandStart_ = start;
  }
  *row = band_.data() + size_t{y - start} * width_;
  return S_OK;
}

void RgbaWordsToPixels(const uint32_t* words, uint32_t count, bool withAlpha, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = words[i];
    *out++ = static_cast<uint8_t>(TIFFGetR(word));
    *out++ = static_cast<uint8_t>(TIFFGetG(word));
    *out++ = static_cast<uint8_t>(TIFFGetB(word));
    if (withAlpha) *out++ = static_cast<uint8_t>(TIFFGetA(word));
  }
}

}  // namespace vexmora::tiff
