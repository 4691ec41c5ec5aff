// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 sections 5 and 8.6 (the two-stage 4x4
// transform of each 16x16 macroblock, and its quantisation).

// A model of the error libjxr's quantisers leave in an 8-bit colour
// sample, without encoding it: the sample's tiles in YCoCg, through an
// orthonormal 4x4 transform and a second one over each macroblock's block
// averages, their coefficients kept as histograms; a level's error is read
// from those. The model follows the shape of an image's curve (how its
// PSNR falls with the level) closely, but not its height, which can be off
// by a decibel or two: trials of parts of the sample, set against the
// models of those parts, tell how far.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/codecs/jxr/rate/jxr_quality.h"
#include "imaging/codecs/jxr/rate/jxr_sample.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {

class ErrorModel {
 public:
  // 8-bit unsigned samples with R, G and B, in tiles of whole macroblocks.
  static bool Fits(const PixelFormatInfo& format, const Sample& sample);

  ErrorModel() = default;
  // The model of all of sample's tiles. sample must fit.
  ErrorModel(const PixelFormatInfo& format, const Sample& sample);

  // Both models' tiles.
  void Merge(const ErrorModel& other);

  // The PSNR over R, G and B the model expects at a level with full chroma
  // (at most kModelCeilingDb).
  double PsnrAt(int level) const;

 private:
  static constexpr int kBinsPerOctave = 8;
  static constexpr int kLowestOctave = -6;
  static constexpr int kBins = 20 * kBinsPerOctave;
  struct Histogram {
    std::array<uint32_t, kBins> count{};
    std::array<double, kBins> squares{};
    // Set by Finish: the bins in use, each with its root mean square.
    std::array<uint8_t, kBins> used{};
    std::array<double, kBins> rms{};
    int usedCount = 0;
    void Add(float coefficient);
    void Merge(const Histogram& other);
    void Finish();  // after any change
    double ErrorAt(double step) const;
  };
  void AddTile(const PixelFormatInfo& format, const Sample& sample, UINT tile);
  // Per plane (Y, Co, Cg): the highpass, lowpass and DC coefficients.
  std::array<std::array<Histogram, 3>, 3> bands_;
  uint64_t pixels_ = 0;
};

inline constexpr double kModelCeilingDb = 99.0;

}  // namespace vexmora::jxr
