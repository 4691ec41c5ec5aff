// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// BI_RLE8 / BI_RLE4: pairs of (count, value) repeat a value; a zero count
// escapes to end of row (0), end of bitmap (1), a move right and down (2),
// or a literal run of n values padded to a 16-bit boundary (n >= 3).
// The cursor only moves forward, so each row's codes are one contiguous
// stretch of the data, which is what lets a band be decoded on its own.
//
// Format references: see bmp_format.h.
#include "imaging/codecs/bmp/bmp_rle.h"

#include <algorithm>
#include <new>

#include "imaging/io/stream.h"

namespace vexmora::bmp {
namespace {

// A run reaches 255 pixels from two bytes, but an end of row or a move
// reaches a whole row or more: images up to this size may be any blend of
// them and an early end of bitmap...
constexpr uint64_t kAlwaysReachablePixels = uint64_t{1} << 24;
// ...and larger ones must be backed by their data, well beyond what any
// real drawing skips, so that a few bytes of moves cannot claim a picture
// of hundreds of megapixels.
constexpr uint64_t kMostPixelsPerByte = 4096;

// Buffered bytes from a stretch of the stream.
class ByteReader {
 public:
  ByteReader(IStream* stream, uint64_t position, uint64_t end)
      : stream_(stream), bufferStart_(position), end_(end), buffer_(kChunk) {}

  // False at the end of the data; status() then tells a failed read from it.
  bool Next(BYTE* value) {
    if (at_ == filled_ && !Fill()) return false;
    *value = buffer_[at_++];
    return true;
  }
  uint64_t position() const { return bufferStart_ + at_; }
  HRESULT status() const { return status_; }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  bool Fill() {
    bufferStart_ += filled_;
    at_ = filled_ = 0;
    if (bufferStart_ >= end_) return false;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kChunk, end_ - bufferStart_));
    if (FAILED(SeekTo(stream_, bufferStart_)) ||
        FAILED(ReadExact(stream_, buffer_.data(), static_cast<ULONG>(size)))) {
      status_ = WINCODEC_ERR_STREAMREAD;
      return false;
    }
    filled_ = size;
    return true;
  }

  IStream* stream_;
  uint64_t bufferStart_;
  uint64_t end_;
  std::vector<BYTE> buffer_;
  size_t at_ = 0;
  size_t filled_ = 0;
  HRESULT status_ = S_OK;
};

}  // namespace

HRESULT RleImage::Index(IStream* stream, const Layout& layout) {
  width_ = layout.width;
  height_ = layout.height;
  fourBit_ = layout.encoding == Encoding::Rle4;
  end_ = layout.pixelEnd;
  starts_.clear();
  const uint64_t dataBytes = end_ > layout.pixelStart ? end_ - layout.pixelStart : 0;
  if (uint64_t{width_} * height_ > std::max(kAlwaysReachablePixels, dataBytes * kMostPixelsPerByte)) {
    return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  }
  try {
    const RowStart first{0, 0, layout.pixelStart};
    starts_.push_back(first);
    return Walk(stream, first, height_ - 1, nullptr, &starts_, &complete_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RleImage::DecodeRows(IStream* stream, UINT first, UINT last, const RowSink& sink) const {
  if (first > last || last >= height_) return E_INVALIDARG;
  try {
    const auto start = std::lower_bound(starts_.begin(), starts_.end(), first,
                                        [](const RowStart& s, UINT row) { return s.row < row; });
    const UINT walkFrom = start == starts_.end() || start->row > last ? last + 1 : start->row;
    // Rows that no code enters are wholly undefined.
    const std::vector<uint16_t> blank(width_, kUndefinedPixel);
    for (UINT y = first; y < walkFrom; ++y) sink(y, blank.data());
    return walkFrom <= last ? Walk(stream, *start, last, sink, nullptr, nullptr) : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RleImage::Walk(IStream* stream, RowStart from, UINT last, const RowSink& sink,
                       std::vector<RowStart>* starts, bool* complete) const {
  ByteReader in(stream, from.offset, end_);
  // Only decoding keeps pixels; indexing just moves the cursor.
  std::vector<uint16_t> row(sink ? width_ : 0, kUndefinedPixel);
  UINT y = from.row;
  UINT x = from.x;
  UINT set = 0;      // pixels of this row some code has set
  UINT touched = 0;  // end of the part of row that holds pixels
  bool whole = true;
  auto finishRow = [&] {
    if (sink) {
      sink(y, row.data());
      std::fill(row.begin(), row.begin() + touched, kUndefinedPixel);
    }
    whole = whole && set == width_;
    set = touched = x = 0;
    ++y;
  };
  // Ends this row and the next rows - 1, which no code reaches; without a
  // sink they need no visit.
  auto finishRows = [&](UINT rows) {
    finishRow();
    for (UINT i = 1; i < rows && y <= last; ++i) {
      if (!sink) {
        whole = false;
        y = std::min(y + (rows - i), last + 1);
        break;
      }
      finishRow();
    }
  };
  auto put = [&](uint16_t index) {
    if (sink) row[x] = index;
    ++x;
    ++set;
    touched = x;
  };
  auto startRow = [&] {
    if (starts && y < height_) starts->push_back(RowStart{y, x, in.position()});
  };
  auto failure = [&] { return FAILED(in.status()) ? in.status() : WINCODEC_ERR_BADIMAGE; };

  BYTE count = 0, code = 0;
  while (y <= last) {
    if (!in.Next(&count) || !in.Next(&code)) {
      // Some writers stop after the last pixel without an end code.
      if (SUCCEEDED(in.status()) && y + 1 == height_ && x == width_) {
        finishRow();
        break;
      }
      return failure();
    }
    if (count > 0) {
      if (count > width_ - x) return WINCODEC_ERR_BADIMAGE;
      for (UINT i = 0; i < count; ++i) put(fourBit_ ? (i % 2 ? code & 0x0F : code >> 4) : code);
      continue;
    }
    switch (code) {
      case 0:  // end of row
        finishRow();
        startRow();
        break;
      case 1:  // end of bitmap: the rest stays undefined
        finishRows(last + 1 - y);
        break;
      case 2: {  // move right and down
        BYTE dx = 0, dy = 0;
        if (!in.Next(&dx) || !in.Next(&dy)) return failure();
        if (dx > width_ - x || dy > height_ - y) return WINCODEC_ERR_BADIMAGE;
        const UINT targetX = x + dx;
        if (dy > 0) {
          finishRows(dy);
          x = targetX;
          startRow();
        } else {
          x = targetX;
        }
        break;
      }
      default: {  // literal run of `code` values
        const UINT n = code;
        if (n > width_ - x) return WINCODEC_ERR_BADIMAGE;
        const UINT bytes = fourBit_ ? (n + 1) / 2 : n;
        for (UINT i = 0; i < bytes; ++i) {
          BYTE value = 0;
          if (!in.Next(&value)) return failure();
          if (!fourBit_) {
            put(value);
          } else {
            put(value >> 4);
            if (2 * i + 1 < n) put(value & 0x0F);
          }
        }
        BYTE pad = 0;
        if (bytes % 2 && !in.Next(&pad)) return failure();
        break;
      }
    }
  }
  if (complete) *complete = whole;
  return S_OK;
}

}  // namespace vexmora::bmp
