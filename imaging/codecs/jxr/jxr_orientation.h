// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 (the ORIENTATION of the image header) and
// jxrlib's ORIENTATION enum (flip vertically, flip horizontally, then rotate
// 90 degrees clockwise); WICBitmapTransformOptions (rotate, then flip).

// Stored orientations: how a stored image is shown.
#pragma once

#include <cstdint>

namespace vexmora::jxr {

// Bits of a stored orientation (0..7).
inline constexpr uint8_t kFlipVertical = 1;
inline constexpr uint8_t kFlipHorizontal = 2;
inline constexpr uint8_t kRotateClockwise = 4;

inline bool SwapsAxes(uint8_t orientation) { return (orientation & kRotateClockwise) != 0; }
// Shown rows come out in stored order, each perhaps mirrored.
inline bool StreamsTopDown(uint8_t orientation) { return (orientation & ~kFlipHorizontal) == 0; }

// The stored pixel that appears at (x, y) of the shown image.
void StoredPosition(uint8_t orientation, uint32_t storedWidth, uint32_t storedHeight, uint32_t x, uint32_t y,
                    uint32_t* storedX, uint32_t* storedY);

// The stored orientation for a BitmapTransform value (rotation in the low
// two bits, then 0x8 flip horizontal and 0x10 flip vertical).
uint8_t OrientationForTransform(uint8_t transform);

// Mirrors a row of width pixels of bitsPerPixel (1 or whole bytes) in place.
void MirrorRow(uint8_t* row, uint32_t width, uint32_t bitsPerPixel);

// Copies one pixel between rows (1 bit or whole bytes per pixel).
void CopyPixel(const uint8_t* from, uint32_t fromX, uint8_t* to, uint32_t toX, uint32_t bitsPerPixel);

}  // namespace vexmora::jxr
