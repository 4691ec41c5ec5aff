// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 sections 5 and 8.6 (the two-stage 4x4
// transform of each 16x16 macroblock, and its quantisation).

#include "imaging/codecs/jxr/rate/jxr_error_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vexmora::jxr {
namespace {

// Each band's step in the orthonormal transform, relative to libjxr's
// step for the plane, and the chroma planes' relative to luma's: fitted on
// photographs against libjxr's own encodes at fixed quantisers
// (4:4:4, one-level overlap).
constexpr double kStepScale = 0.258;
constexpr double kChromaScale = 1.4;
constexpr double kBandScale[3] = {1.0, 0.5, 1.0};  // highpass, lowpass, DC
// The error libjxr's integer transforms leave whatever the steps, in 8-bit
// levels squared: it decides the finest levels' PSNR.
constexpr double kFloor = 0.033;
// What an error in Y, Co and Cg costs R, G and B on average: Y falls on
// all three, Co half on R and B, Cg half on all three.
constexpr double kPlaneWeight[3] = {1.0, 1.0 / 6.0, 1.0 / 4.0};

// The orthonormal 4-point DCT, in place on four values stride apart.
void Dct4(float* v, size_t stride) {
  constexpr float a = 0.65328148f, b = 0.27059805f;
  const float x0 = v[0], x1 = v[stride], x2 = v[2 * stride], x3 = v[3 * stride];
  const float s03 = x0 + x3, d03 = x0 - x3, s12 = x1 + x2, d12 = x1 - x2;
  v[0] = 0.5f * (s03 + s12);
  v[stride] = a * d03 + b * d12;
  v[2 * stride] = 0.5f * (s03 - s12);
  v[3 * stride] = b * d03 - a * d12;
}

// A 4x4 block of a plane stride floats wide, rows then columns.
void Dct4x4(float* block, size_t stride) {
  for (size_t r = 0; r < 4; ++r) Dct4(block + r * stride, 1);
  for (size_t c = 0; c < 4; ++c) Dct4(block + c, stride);
}

// The histograms' bins: an octave's eight even parts, from 2^kLowest up.
double BinEdge(int bin, int binsPerOctave, int lowestOctave) {
  const int octave = bin / binsPerOctave + lowestOctave;
  return std::ldexp(1.0 + static_cast<double>(bin % binsPerOctave) / binsPerOctave, octave);
}

}  // namespace

void ErrorModel::Histogram::Add(float coefficient) {
  const float magnitude = std::fabs(coefficient);
  uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  // The float's exponent and its mantissa's top three bits.
  const int octave = static_cast<int>(bits >> 23) - 127;
  const int bin = (octave - kLowestOctave) * kBinsPerOctave + static_cast<int>((bits >> 20) & 7);
  const size_t at = static_cast<size_t>(std::clamp(bin, 0, kBins - 1));
  ++count[at];
  squares[at] += static_cast<double>(magnitude) * magnitude;
}

void ErrorModel::Histogram::Merge(const Histogram& other) {
  for (int bin = 0; bin < kBins; ++bin) {
    count[bin] += other.count[bin];
    squares[bin] += other.squares[bin];
  }
}

void ErrorModel::Histogram::Finish() {
  usedCount = 0;
  for (int bin = 0; bin < kBins; ++bin) {
    if (count[bin] == 0) continue;
    used[usedCount++] = static_cast<uint8_t>(bin);
    rms[bin] = std::sqrt(squares[bin] / count[bin]);
  }
}

// Coefficients under half a step become zero and lose all they had; a few
// steps up they lose what rounding to the nearest step takes from them;
// beyond, a twelfth of the step squared, as an even spread does.
double ErrorModel::Histogram::ErrorAt(double step) const {
  static const std::array<double, kBins + 1> kEdges = [] {
    std::array<double, kBins + 1> edges{};
    for (int bin = 0; bin <= kBins; ++bin) edges[bin] = BinEdge(bin, kBinsPerOctave, kLowestOctave);
    return edges;
  }();
  double error = 0.0;
  for (int i = 0; i < usedCount; ++i) {
    const int bin = used[i];
    if (kEdges[bin + 1] <= step / 2) {
      error += squares[bin];
    } else if (rms[bin] < 4 * step) {
      const double off = rms[bin] - step * std::round(rms[bin] / step);
      error += count[bin] * off * off;
    } else {
      error += count[bin] * step * step / 12;
    }
  }
  return error;
}

bool ErrorModel::Fits(const PixelFormatInfo& format, const Sample& sample) {
  const std::string_view channels(format.channels);
  return format.sample == SampleType::UNorm && format.bitsPerChannel == 8 && format.bitsPerPixel % 8 == 0 &&
         channels.find('R') != std::string_view::npos && channels.find('G') != std::string_view::npos &&
         channels.find('B') != std::string_view::npos && sample.tile != 0 && sample.tile % 16 == 0 &&
         !sample.pixels.empty();
}

ErrorModel::ErrorModel(const PixelFormatInfo& format, const Sample& sample) {
  const UINT tiles = (sample.width / sample.tile) * (sample.height / sample.tile);
  for (UINT t = 0; t < tiles; ++t) AddTile(format, sample, t);
  for (auto& plane : bands_) {
    for (Histogram& band : plane) band.Finish();
  }
}

void ErrorModel::Merge(const ErrorModel& other) {
  for (UINT plane = 0; plane < 3; ++plane) {
    for (UINT band = 0; band < 3; ++band) {
      bands_[plane][band].Merge(other.bands_[plane][band]);
      bands_[plane][band].Finish();
    }
  }
  pixels_ += other.pixels_;
}

void ErrorModel::AddTile(const PixelFormatInfo& format, const Sample& sample, UINT t) {
  const std::string_view channels(format.channels);
  const size_t red = channels.find('R'), green = channels.find('G'), blue = channels.find('B');
  const UINT pixelBytes = format.bitsPerPixel / 8;
  const UINT tile = sample.tile, columns = sample.width / tile;
  // One macroblock's planes, 16 x 16 floats each.
  float planes[3][256];
  float averages[16];
  const BYTE* tileStart = sample.pixels.data() + size_t{t / columns} * tile * sample.rowBytes +
                          size_t{t % columns} * tile * pixelBytes;
  for (UINT my = 0; my < tile; my += 16) {
    for (UINT mx = 0; mx < tile; mx += 16) {
      for (UINT y = 0; y < 16; ++y) {
        const BYTE* p = tileStart + size_t{my + y} * sample.rowBytes + size_t{mx} * pixelBytes;
        for (UINT x = 0; x < 16; ++x, p += pixelBytes) {
          const float r = p[red], g = p[green], b = p[blue];
          const float co = r - b, mid = b + co / 2, cg = g - mid;
          planes[0][y * 16 + x] = mid + cg / 2;
          planes[1][y * 16 + x] = co;
          planes[2][y * 16 + x] = cg;
        }
      }
      for (UINT plane = 0; plane < 3; ++plane) {
        for (UINT block = 0; block < 16; ++block) {
          float* b = planes[plane] + (block / 4) * 64 + (block % 4) * 4;
          Dct4x4(b, 16);
          for (UINT i = 1; i < 16; ++i) bands_[plane][0].Add(b[(i / 4) * 16 + i % 4]);
          averages[block] = b[0];
        }
        Dct4x4(averages, 4);
        for (UINT i = 1; i < 16; ++i) bands_[plane][1].Add(averages[i]);
        bands_[plane][2].Add(averages[0]);
      }
      pixels_ += 256;
    }
  }
}

double ErrorModel::PsnrAt(int level) const {
  const Quantizers q = QuantizersForLevel(level, SampleDepth::Byte, ChromaSampling::Full);
  // Y, then Co (libjxr's V, from blue less red), then Cg (its U).
  const double steps[3] = {std::exp2(LogStep(q.y)) * kStepScale,
                           std::exp2(LogStep(q.v)) * kStepScale * kChromaScale,
                           std::exp2(LogStep(q.u)) * kStepScale * kChromaScale};
  double error = 0.0;
  for (UINT plane = 0; plane < 3; ++plane) {
    for (UINT band = 0; band < 3; ++band)
      error += kPlaneWeight[plane] * bands_[plane][band].ErrorAt(steps[plane] * kBandScale[band]);
  }
  if (pixels_ == 0) return kModelCeilingDb;
  error += kFloor * static_cast<double>(pixels_);
  return std::min(kModelCeilingDb, 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(pixels_) / error));
}

}  // namespace vexmora::jxr
