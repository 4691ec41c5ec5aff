// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters,
// the index to step size mapping).

// What an image quality means: a PSNR target, and the quantisers of a
// quantiser level.
#pragma once

#include <cstdint>

namespace vexmora::jxr {

// The sample families libjxr quantises differently.
enum class SampleDepth : uint8_t { Bilevel, Byte, Short, Half, Float };

// How the two chroma planes are coded: at the image's resolution (4:4:4),
// or halved both ways (4:2:0), which smooth photographs afford at low
// qualities.
enum class ChromaSampling : uint8_t { Full, Half };

// Quantiser indices (1 lossless .. 255 coarsest) of the DC/lowpass and
// highpass bands of the luma and the two chroma planes.
struct Quantizers {
  uint8_t y = 1, u = 1, v = 1;
  uint8_t yHighpass = 1, uHighpass = 1, vHighpass = 1;
  friend bool operator==(const Quantizers&, const Quantizers&) = default;
};

// The PSNR in dB over the colour channels, relative to the format's peak,
// that a quality promises: 35 + 60 (q - 0.15), the presets' labels from
// 0.15 to 0.50, and below; above 0.50 it rises steeply toward lossless,
// infinite at 1.
double TargetPsnr(float quality);

// A quantiser level is the luma step in 1/32 octaves (level 32 k: step
// 2^k); the chroma steps follow at fixed ratios. Each plane takes the index
// nearest its step, so as the level rises luma and chroma coarsen in turn,
// finer than one index at a time. Level 0 is lossless. Halved chroma keeps
// its steps nearer the luma step.
inline constexpr int kLevelsPerOctave = 32;
inline constexpr int kMaxLevel = 606;  // index 255 (step 31 << 14)
// The first with luma index 2: below it luma is kept exactly, and chroma so
// nearly that the picture is as good as lossless.
inline constexpr int kFinestLossyLevel = 17;
Quantizers QuantizersForLevel(int level, SampleDepth depth, ChromaSampling chroma = ChromaSampling::Full);

// log2 of the quantiser step of an index (1..255), and the index nearest
// to a log2 step.
double LogStep(int index);
int IndexForLogStep(double logStep);

// The level that meets the target on an average photograph: the start of
// rate control, and all there is when no rows can be looked at in advance.
int LevelForQuality(float quality, SampleDepth depth);

// QuantizersForLevel(LevelForQuality(...)); quality is clamped to 0..1 and
// 1 gives all ones (lossless). Lower qualities never give finer quantisers.
Quantizers QuantizersForQuality(float quality, SampleDepth depth);

}  // namespace vexmora::jxr
