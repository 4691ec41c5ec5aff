// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// OpenEXR's chromaticities attribute: the primaries and white point of a
// file's linear RGB, and the matrix that takes its pixels to BT.709 with
// D65 white, the primaries scRGB (and so the rest of the layer) assumes.
//
// References:
//   OpenEXR standard attributes ("chromaticities"):
//     https://openexr.com/en/latest/StandardAttributes.html
//   ITU-R BT.709-6, table 1 (primaries and D65)
//   Bradford chromatic adaptation: Lindbloom, "Chromatic Adaptation",
//     http://www.brucelindbloom.com/Eqn_ChromAdapt.html
#pragma once

#include <array>
#include <cstddef>

namespace vexmora::exr {

struct Chromaticities {
  float redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};

inline constexpr Chromaticities kBt709Chromaticities{0.64f, 0.33f, 0.30f,   0.60f,
                                                     0.15f, 0.06f, 0.3127f, 0.3290f};

// Row-major, applied to a column (r, g, b).
using RgbMatrix = std::array<float, 9>;

// True when every coordinate is within rounding of BT.709's.
bool IsBt709(const Chromaticities& c);

// The matrix from linear RGB in c to linear BT.709, white adapted to D65 by
// Bradford's transform; false when c does not describe a usable RGB space.
bool MatrixToBt709(const Chromaticities& c, RgbMatrix* matrix);

// Transforms count pixels of samplesPerPixel samples (the first three R, G,
// B; the rest untouched), half or float.
void TransformPixels(const RgbMatrix& matrix, void* pixels, size_t count, unsigned samplesPerPixel,
                     bool half);

}  // namespace vexmora::exr
