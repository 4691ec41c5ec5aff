// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// BI_RLE8 and BI_RLE4 pixel data: one checking pass that records where each
// row's codes begin, then decoding of any run of rows from the nearest start.
//
// Format references: see bmp_format.h.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/codecs/bmp/bmp_header.h"

namespace vexmora::bmp {

// A decoded row holds palette indices, or this for a pixel no code set.
inline constexpr uint16_t kUndefinedPixel = 0x100;

class RleImage {
 public:
  // Called once per file row (in file order, 0 first) with width pixels.
  using RowSink = std::function<void(UINT fileRow, const uint16_t* pixels)>;

  // Walks all the data once. WINCODEC_ERR_BADIMAGE for a run past the row's
  // end, a move off the image, or data that stops before the image is done;
  // WINCODEC_ERR_IMAGESIZEOUTOFRANGE, before any walking, for an image of
  // more pixels than so little data could reach.
  HRESULT Index(IStream* stream, const Layout& layout);
  // True when every pixel is set by some code (no moves, no early row or image ends).
  bool complete() const { return complete_; }
  // Decodes file rows first..last (inclusive) of an indexed image.
  HRESULT DecodeRows(IStream* stream, UINT first, UINT last, const RowSink& sink) const;

 private:
  // Where the codes of a row begin: the cursor's position and the data offset.
  struct RowStart {
    UINT row;
    UINT x;
    uint64_t offset;
  };

  HRESULT Walk(IStream* stream, RowStart from, UINT last, const RowSink& sink, std::vector<RowStart>* starts,
               bool* complete) const;

  UINT width_ = 0;
  UINT height_ = 0;
  bool fourBit_ = false;
  uint64_t end_ = 0;
  std::vector<RowStart> starts_;  // ascending rows
  bool complete_ = false;
};

}  // namespace vexmora::bmp
