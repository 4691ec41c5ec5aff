// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   OpenEXR standard attributes ("chromaticities"):
//     https://openexr.com/en/latest/StandardAttributes.html
//   ITU-R BT.709-6, table 1 (primaries and D65)
//   Bradford chromatic adaptation: Lindbloom, "Chromatic Adaptation",
//     http://www.brucelindbloom.com/Eqn_ChromAdapt.html

#include "imaging/codecs/exr/exr_chromaticities.h"

#include <cmath>
#include <cstdint>

#include "imaging/pixels/sample_math.h"

namespace vexmora::exr {
namespace {

using Matrix = std::array<double, 9>;
using Vector = std::array<double, 3>;

// Row-major like every Matrix in this file: the element at row r, column c sits at r * 3 + c.
constexpr Matrix kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// Builds a * b, so applied to a column vector b acts first and a second. The sums accumulate into
// m, which is why it must start zeroed.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    }
  }
  return m;
}

Vector Apply(const Matrix& m, const Vector& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Divides the adjugate by the determinant. On false *inverse is left unwritten.
bool Invert(const Matrix& m, Matrix* inverse) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  // A NaN determinant would pass the magnitude comparison, so finiteness is tested separately.
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
  const double f = 1.0 / det;
  *inverse = {
      (m[4] * m[8] - m[5] * m[7]) * f, (m[2] * m[7] - m[1] * m[8]) * f, (m[1] * m[5] - m[2] * m[4]) * f,
      (m[5] * m[6] - m[3] * m[8]) * f, (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
      (m[3] * m[7] - m[4] * m[6]) * f, (m[1] * m[6] - m[0] * m[7]) * f, (m[0] * m[4] - m[1] * m[3]) * f};
  return true;
}

// XYZ (Y = 1) of a chromaticity; false for one on the x axis. Primaries may
// lie below it (ACES AP0's blue does); a white may not.
bool ToXyz(double x, double y, Vector* xyz) {
  // y is the divisor below. D65 (0.3127, 0.3290) gives about (0.9505, 1, 1.0891).
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(y) <= 1e-6) return false;
  *xyz = {x / y, 1.0, (1.0 - x - y) / y};
  return true;
}

// RGB to XYZ: the primaries' XYZ as columns, scaled so that RGB 1 is the white.
bool RgbToXyz(const Chromaticities& c, Matrix* m, Vector* white) {
  Vector r, g, b;
  // ToXyz accepts a negative y, so the white needs its own sign test.
  if (!ToXyz(c.redX, c.redY, &r) || !ToXyz(c.greenX, c.greenY, &g) || !ToXyz(c.blueX, c.blueY, &b) ||
      c.whiteY <= 0 || !ToXyz(c.whiteX, c.whiteY, white)) {
    return false;
  }
  const Matrix primaries{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  Matrix inverse;
  // Primaries that lie on one line, or coincide, have no inverse and are refused here.
  if (!Invert(primaries, &inverse)) return false;
  // Solves primaries * s = white; scaling each column by its s makes RGB (1, 1, 1) land on the
  // white.
  const Vector s = Apply(inverse, *white);
  *m = {r[0] * s[0], g[0] * s[1], b[0] * s[2], r[1] * s[0], g[1] * s[1],
        b[1] * s[2], r[2] * s[0], g[2] * s[1], b[2] * s[2]};
  return true;
}

// XYZ under white from to XYZ under white to, in Bradford's cone space.
Matrix Adaptation(const Vector& from, const Vector& to) {
  Matrix inverse;
  // The result can go unchecked: the matrix is constant and its determinant is about 1.79.
  Invert(kBradford, &inverse);
  const Vector coneFrom = Apply(kBradford, from), coneTo = Apply(kBradford, to);
  // A zero cone response in from makes a ratio infinite or NaN; that spreads through the products
  // and is caught by the finiteness test in MatrixToBt709.
  const Matrix scale{coneTo[0] / coneFrom[0], 0, 0, 0, coneTo[1] / coneFrom[1], 0, 0, 0,
                     coneTo[2] / coneFrom[2]};
  return Multiply(inverse, Multiply(scale, kBradford));
}

template <class Sample, class Load, class Store>
void TransformSamples(const RgbMatrix& m, Sample* px, size_t count, unsigned samples, Load load,
                      Store store) {
  for (size_t i = 0; i < count; ++i, px += samples) {
    // All three samples are loaded before the first store, because the pixel is overwritten in
    // place.
    const float r = load(px[0]), g = load(px[1]), b = load(px[2]);
    px[0] = store(m[0] * r + m[1] * g + m[2] * b);
    px[1] = store(m[3] * r + m[4] * g + m[5] * b);
    px[2] = store(m[6] * r + m[7] * g + m[8] * b);
  }
}

}  // namespace

bool IsBt709(const Chromaticities& c) {
  const float a[] = {c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY, c.whiteX, c.whiteY};
  const Chromaticities& d = kBt709Chromaticities;
  const float b[] = {d.redX, d.redY, d.greenX, d.greenY, d.blueX, d.blueY, d.whiteX, d.whiteY};
  for (int i = 0; i < 8; ++i) {
    // Written as a negated <= so that a NaN coordinate counts as different. A white x of 0.31275
    // still matches, 0.3129 does not.
    if (!(std::fabs(a[i] - b[i]) <= 1e-4f)) return false;
  }
  return true;
}

bool MatrixToBt709(const Chromaticities& c, RgbMatrix* matrix) {
  Matrix fileToXyz, bt709ToXyz, xyzToBt709;
  Vector fileWhite, d65;
  if (!RgbToXyz(c, &fileToXyz, &fileWhite) || !RgbToXyz(kBt709Chromaticities, &bt709ToXyz, &d65) ||
      !Invert(bt709ToXyz, &xyzToBt709)) {
    return false;
  }
  // Reads right to left: file RGB to XYZ, the file's white to D65, then XYZ to BT.709 RGB.
  const Matrix m = Multiply(xyzToBt709, Multiply(Adaptation(fileWhite, d65), fileToXyz));
  for (int i = 0; i < 9; ++i) {
    // Earlier entries may already be written when this fails, so *matrix is meaningful only on
    // true.
    if (!std::isfinite(m[i])) return false;
    (*matrix)[i] = static_cast<float>(m[i]);
  }
  return true;
}

void TransformPixels(const RgbMatrix& matrix, void* pixels, size_t count, unsigned samplesPerPixel,
                     bool half) {
  // Pixels must be contiguous, with no row padding within count, and samplesPerPixel, the step
  // between pixels, must be at least 3.
  if (half) {
    TransformSamples(matrix, static_cast<uint16_t*>(pixels), count, samplesPerPixel, HalfToFloat,
                     FloatToHalf);
  } else {
    TransformSamples(
        matrix, static_cast<float*>(pixels), count, samplesPerPixel, [](float v) { return v; },
        [](float v) { return v; });
  }
}

}  // namespace vexmora::exr
