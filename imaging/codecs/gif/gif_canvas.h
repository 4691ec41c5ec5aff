// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a viewer shows: the logical screen, starting transparent, with each
// image drawn over it at its offset (clipped to the screen, its transparent
// index leaving what lies below) and then disposed of as its graphic
// control extension says. Images a viewer shows at once (no delay before
// the next) make one frame.
//
// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990), 23 (disposal method)
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::gif {

enum class Disposal : uint8_t { None, Keep, Background, Previous };

// Where an image goes and what becomes of it.
struct ImagePlacement {
  UINT left = 0;
  UINT top = 0;
  UINT width = 0;
  UINT height = 0;
  int transparent = -1;  // an index, or -1
  Disposal disposal = Disposal::None;
  UINT delay = 0;  // hundredths of a second shown before the next image
};

// The images [first, last] that make one frame, shown for delay.
struct FrameSpan {
  size_t first = 0;
  size_t last = 0;
  UINT delay = 0;
  // One image covering the screen over a clear screen: the stored image
  // is the frame, indices and palette as they are.
  bool asStored = false;
};

// Groups images into frames. An image without a delay is shown at once
// with the next, which makes them one frame (as tiles make a true-colour
// GIF), unless the next covers the whole screen or the image is disposed of
// to the background or the previous screen first: a viewer then animates
// it as a frame of its own, at a pace of its own.
std::vector<FrameSpan> GroupFrames(const std::vector<ImagePlacement>& images, UINT screenWidth,
                                   UINT screenHeight);

class Canvas {
 public:
  // S_OK, or E_OUTOFMEMORY; the screen's size is checked by the caller.
  HRESULT Reset(UINT width, UINT height);
  // Draws an image's indices (width x height, row by row) in its colours
  // (0xAARRGGBB); an index beyond them is opaque black. Pixels from the
  // valid-th on, which the file's data did not hold, leave the screen as it is.
  HRESULT Draw(const ImagePlacement& image, const BYTE* indices, const std::vector<WICColor>& colors,
               size_t valid = SIZE_MAX);
  // Disposes of the image drawn last, which must be this one.
  void Dispose(const ImagePlacement& image);
  // 32bppBGRA, row after row.
  const std::vector<WICColor>& pixels() const { return pixels_; }

 private:
  UINT width_ = 0;
  UINT height_ = 0;
  std::vector<WICColor> pixels_;
  std::vector<WICColor> beforeLast_;  // for Disposal::Previous
};

}  // namespace vexmora::gif
