// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// ITU-R BT.2408-7 (203 nits as the reference white of HDR programmes).

// HDR light onto an SDR target: a source over a source, like the format
// converter. A first pass over the frame finds its peak (a log-binned
// histogram of each pixel's largest channel); the frame is then read band
// by band, mapped by the chosen curve, fitted into the gamut and written
// sRGB-encoded, 8-bit with a fixed ordered dither or 16-bit rounded.
#pragma once

#include <cstdint>

#include "imaging/com/interfaces.h"
#include "imaging/pixels/colour_meaning.h"
#include "imaging/pixels/tone_curve.h"

namespace vexmora {

inline constexpr float kDefaultSdrWhiteNits = 203.0f;
inline constexpr float kMinSdrWhiteNits = 80.0f;
inline constexpr float kMaxSdrWhiteNits = 480.0f;
// The share of pixels the automatic peak leaves above itself.
inline constexpr double kPeakPercentile = 0.9999;

struct ToneMapSettings {
  ToneMapOperator op = ToneMapOperator::Bt2390;
  // SDR white in nits, for display-referred light (0: 203). Scene-referred
  // light has no nits: its white is 1.0, moved by the exposure.
  float sdrWhite = 0.0f;
  // Nits for display-referred light, a scene value for scene-referred; 0: auto.
  float peak = 0.0f;
  float exposureStops = 0.0f;
  GamutMapping gamut = GamutMapping::Desaturate;
};

struct ToneMapReport {
  ColourMeaning meaning;
  float peak = 0.0f;      // after exposure: nits, or a scene value
  float sdrWhite = 0.0f;  // the one used (1.0 for scene-referred light)
  double shareAboveWhite = 0.0;
  bool toneMapped = false;  // false: the peak is not above SDR white, a plain encode
  ToneMapOperator op = ToneMapOperator::Bt2390;
  uint64_t nonFinite = 0;  // samples replaced
};

// Maps source (whose pixels mean meaning) for a target of targetBits (8 or
// 16) bits a channel; mapped answers 32bppBGRA or 64bppRGBA. Reads the whole
// source once before it returns, for the peak and the report.
HRESULT CreateToneMapper(IWICBitmapSource* source, const ColourMeaning& meaning,
                         const ToneMapSettings& settings, UINT targetBits, IWICBitmapSource** mapped,
                         ToneMapReport* report);

}  // namespace vexmora
