// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Serves CopyPixels from a decoder that yields rows top to bottom only
// (libpng, libjpeg, giflib): bands below the last one read on, a band above
// it restarts the decoder from the top. Memory stays at one row.
#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/com/interfaces.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/limits.h"

namespace vexmora {

class SequentialRows {
 public:
  virtual ~SequentialRows() = default;

 protected:
  // Positions the decoder before row 0.
  virtual HRESULT RestartRows() = 0;
  // Decodes the next count full rows, stride bytes apart.
  virtual HRESULT ReadNextRows(BYTE* rows, UINT count, size_t stride) = 0;

  // rect lies within the image; the buffer holds its rows stride apart.
  HRESULT CopyRows(const WICRect& rect, UINT imageWidth, UINT bitsPerPixel, UINT stride, BYTE* buffer) {
    const size_t rowBytes = (static_cast<size_t>(imageWidth) * bitsPerPixel + 7) / 8;
    if (!started_ || static_cast<UINT>(rect.Y) < nextRow_) {
      started_ = false;
      if (HRESULT hr = RestartRows(); FAILED(hr)) return hr;
      started_ = true;
      nextRow_ = 0;
    }
    HRESULT hr = S_OK;
    const bool wholeRows = rect.X == 0 && static_cast<UINT>(rect.Width) == imageWidth;
    if (!wholeRows || nextRow_ < static_cast<UINT>(rect.Y)) {
      try {
        row_.resize(rowBytes);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    while (SUCCEEDED(hr) && nextRow_ < static_cast<UINT>(rect.Y)) hr = Advance(row_.data(), 1, rowBytes);
    if (SUCCEEDED(hr) && wholeRows) return Advance(buffer, rect.Height, stride);
    const WICRect slice{rect.X, 0, rect.Width, 1};
    for (INT y = 0; SUCCEEDED(hr) && y < rect.Height; ++y) {
      hr = Advance(row_.data(), 1, rowBytes);
      if (SUCCEEDED(hr)) {
        CopyRectFromImage(row_.data(), 0, bitsPerPixel, slice, stride,
                          buffer + static_cast<size_t>(y) * stride);
      }
    }
    return hr;
  }

 private:
  HRESULT Advance(BYTE* rows, UINT count, size_t stride) {
    const HRESULT hr = ReadNextRows(rows, count, stride);
    // A decoder that failed part-way is restarted by the next request.
    if (FAILED(hr)) started_ = false;
    nextRow_ += count;
    return hr;
  }

  bool started_ = false;
  UINT nextRow_ = 0;
  std::vector<BYTE> row_;
};

// An image whose rows only complete at the end (interlaced PNG and GIF),
// held whole once decoded and then served as sequential rows.
class WholeImage {
 public:
  bool loaded() const { return !pixels_.empty(); }
  // S_OK, or WINCODEC_ERR_IMAGESIZEOUTOFRANGE when the image would exceed
  // the memory budget or hold more pixels than the compressed data in the
  // file could expand to (mostPixels), so a small file cannot make a large
  // buffer. Decoders ask when a frame is made, so the refusal comes early.
  static HRESULT Fits(size_t rowBytes, UINT width, UINT height, uint64_t mostPixels) {
    if (uint64_t{width} * height > mostPixels) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    return CheckImageMemory(rowBytes, height);
  }
  // Room for every row, rowBytes each, if it fits; else E_OUTOFMEMORY when it cannot be had.
  HRESULT Allocate(size_t rowBytes, UINT width, UINT height, uint64_t mostPixels) {
    if (HRESULT hr = Fits(rowBytes, width, height, mostPixels); FAILED(hr)) return hr;
    rowBytes_ = rowBytes;
    next_ = 0;
    try {
      pixels_.assign(rowBytes * height, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  void Discard() { pixels_ = {}; }
  BYTE* Row(UINT y) { return pixels_.data() + rowBytes_ * y; }
  void Rewind() { next_ = 0; }
  // The next count rows, which the caller's rectangle checks keep within the image.
  void CopyNextRows(BYTE* rows, UINT count, size_t stride) {
    for (UINT y = 0; y < count; ++y) std::memcpy(rows + y * stride, Row(next_ + y), rowBytes_);
    next_ += count;
  }

 private:
  std::vector<BYTE> pixels_;
  size_t rowBytes_ = 0;
  UINT next_ = 0;
};

// One frame's rows from a forward-only Reader (libpng's, giflib's): an
// interlaced image is read whole once and served from memory; any other is
// read on from a reader that each restart opens afresh.
template <class Reader>
class ForwardReaderRows {
 public:
  // open(&reader) makes a reader before the frame's first row, checked
  // against the frame; readWhole(reader, image) reads an interlaced image.
  template <class Open, class ReadWhole>
  HRESULT Restart(bool interlaced, size_t rowBytes, UINT width, UINT height, uint64_t mostPixels, Open&& open,
                  ReadWhole&& readWhole) {
    if (image_.loaded()) {
      image_.Rewind();
      return S_OK;
    }
    reader_.reset();
    std::unique_ptr<Reader> reader;
    if (HRESULT hr = open(&reader); FAILED(hr)) return hr;
    if (!interlaced) {
      reader_ = std::move(reader);
      return S_OK;
    }
    if (HRESULT hr = image_.Allocate(rowBytes, width, height, mostPixels); FAILED(hr)) return hr;
    if (HRESULT hr = readWhole(*reader, image_); FAILED(hr)) {
      image_.Discard();
      return hr;
    }
    return S_OK;
  }

  // The next count rows, from memory or through read(reader, rows, count, stride).
  template <class Read>
  HRESULT Next(BYTE* rows, UINT count, size_t stride, Read&& read) {
    if (image_.loaded()) {
      image_.CopyNextRows(rows, count, stride);
      return S_OK;
    }
    return reader_ ? read(*reader_, rows, count, stride) : WINCODEC_ERR_WRONGSTATE;
  }

 private:
  std::unique_ptr<Reader> reader_;
  WholeImage image_;  // an interlaced image
};

}  // namespace vexmora
