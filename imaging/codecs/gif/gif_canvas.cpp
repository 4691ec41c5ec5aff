// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990), 23 (disposal method)

#include "imaging/codecs/gif/gif_canvas.h"

#include <algorithm>
#include <new>

namespace vexmora::gif {
namespace {

// Groups a GIF's images into displayable frames and composes them on a screen-sized pixel buffer.
// The grouping needs only placement, delay and disposal, no pixels. The canvas needs Reset first,
// then Draw and Dispose in turn for each image with the same placement; a caller copies the shown
// pixels between the two, since Dispose may undo what was drawn.
constexpr WICColor kClear = 0x00000000;
constexpr WICColor kOutOfTable = 0xFF000000;

bool CoversScreen(const ImagePlacement& image, UINT width, UINT height) {
  return image.left == 0 && image.top == 0 && image.width >= width && image.height >= height;
}

}  // namespace

std::vector<FrameSpan> GroupFrames(const std::vector<ImagePlacement>& images, UINT screenWidth,
                                   UINT screenHeight) {
  std::vector<FrameSpan> frames;
  bool clear = true;  // nothing drawn shows before the next image
  size_t first = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    // With delays 0, 0 and 10, disposal None and no image covering the screen, three images become
    // one span: first 0, last 2, delay 10.
    const ImagePlacement& image = images[i];
    // Shown at once with the next image, unless that one hides it (it
    // covers the screen), or it is gone before (disposed of), or it is shown for a time.
    const bool ends = i + 1 == images.size() || image.delay > 0 || image.disposal == Disposal::Background ||
                      image.disposal == Disposal::Previous ||
                      CoversScreen(images[i + 1], screenWidth, screenHeight);
    if (ends) {
      // The size must match exactly, unlike in CoversScreen, because a larger image would need
      // clipping and could not be handed out as stored.
      const bool alone = first == i && image.left == 0 && image.top == 0 && image.width == screenWidth &&
                         image.height == screenHeight;
      // Without a transparent index the image hides whatever lay below, so the screen need not be
      // clear.
      frames.push_back({first, i, image.delay, alone && (clear || image.transparent < 0)});
      first = i + 1;
    }
    if (image.disposal == Disposal::Background) {
      // Clearing a smaller area leaves a clear screen only if it was clear before.
      // Disposal::Previous changes nothing here, as it brings the earlier screen back.
      clear = clear || CoversScreen(image, screenWidth, screenHeight);
    } else if (image.disposal != Disposal::Previous) {
      clear = false;
    }
  }
  return frames;
}

HRESULT Canvas::Reset(UINT width, UINT height) {
  try {
    pixels_.assign(static_cast<size_t>(width) * height, kClear);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The size is recorded only after the allocation succeeded.
  width_ = width;
  height_ = height;
  beforeLast_.clear();
  return S_OK;
}

HRESULT Canvas::Draw(const ImagePlacement& image, const BYTE* indices, const std::vector<WICColor>& colors,
                     size_t valid) {
  if (image.disposal == Disposal::Previous) {
    try {
      // The copy must be taken before any pixel is drawn, for Dispose to restore.
      beforeLast_ = pixels_;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  const UINT right = std::min(width_, image.left + image.width);
  const UINT bottom = std::min(height_, image.top + image.height);
  for (UINT y = image.top; y < bottom; ++y) {
    const BYTE* from = indices + static_cast<size_t>(y - image.top) * image.width;
    WICColor* to = pixels_.data() + static_cast<size_t>(y) * width_;
    const size_t rowStart = static_cast<size_t>(y - image.top) * image.width;
    for (UINT x = image.left; x < right; ++x) {
      // Positions count the image's full width, clipped columns included. With width 10 and valid
      // 25, drawing stops at row 2, column 5; all later positions are higher still, so the whole
      // draw ends.
      if (rowStart + (x - image.left) >= valid) return S_OK;
      const int index = from[x - image.left];
      if (index == image.transparent) continue;
      to[x] = static_cast<size_t>(index) < colors.size() ? colors[index] : kOutOfTable;
    }
  }
  return S_OK;
}

void Canvas::Dispose(const ImagePlacement& image) {
  if (image.disposal == Disposal::Previous && beforeLast_.size() == pixels_.size()) {
    // Swapping restores the saved screen without copying pixels.
    pixels_.swap(beforeLast_);
    beforeLast_.clear();
  } else if (image.disposal == Disposal::Background) {
    const UINT right = std::min(width_, image.left + image.width);
    const UINT bottom = std::min(height_, image.top + image.height);
    // An image placed wholly right of the screen clears nothing.
    if (image.left >= right) return;
    for (UINT y = image.top; y < bottom; ++y) {
      std::fill(pixels_.begin() + static_cast<ptrdiff_t>(y) * width_ + image.left,
                pixels_.begin() + static_cast<ptrdiff_t>(y) * width_ + right, kClear);
    }
  }
}

}  // namespace vexmora::gif
