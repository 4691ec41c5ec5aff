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
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/tone_curve.h"

namespace vexmora {

inline constexpr float kDefaultSdrWhiteNits = 203.0f;
inline constexpr float kMinSdrWhiteNits = 80.0f;
inline constexpr float kMaxSdrWhiteNits = 480.0f;
// The share of pixels the automatic peak leaves above itself.
inline constexpr double kPeakPercentile = 0.9999;

// Maps source (whose pixels mean meaning) for a target of targetBits (8 or
// 16) bits a channel; mapped answers 32bppBGRA or 64bppRGBA. Reads the whole
// source once before it returns, for the peak and the report, and keeps it
// when its linear light fits in half the memory budget; a larger frame is
// read again as it is mapped.
HRESULT CreateToneMapper(IWICBitmapSource* source, const ColorMeaning& meaning,
                         const ToneMapSettings& settings, UINT targetBits, IWICBitmapSource** mapped,
                         ToneMapReport* report);

}  // namespace vexmora
