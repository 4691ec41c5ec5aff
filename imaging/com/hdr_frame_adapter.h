// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What an HDR frame becomes on its way to an encoder, as callers of the
// layer ask for it: what its samples mean as light, the tone mapping's
// settings and report, and the factory's IHdrFrameAdapter, so every caller
// of the engine (the command line, the dialog, the thumbnailer) shares one
// decision. The same decision keeps any frame's transparency where the
// container can hold it and reports what the container cannot hold: the
// transparency, an animation's timing.
#pragma once

#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora {

// What a frame's samples mean as light: the curve that encodes them, the
// primaries, and whether 1.0 is a display's white or a scene's.
enum class Transfer : uint8_t {
  Srgb,    // integer codes on the sRGB curve (or whatever the ICC profile says)
  Linear,  // linear light: scRGB for display-referred frames (1.0 = 80 nits)
  Pq,      // ST 2084 codes, absolute: 1.0 = 10,000 nits
};

enum class Primaries : uint8_t { Bt709, Bt2020 };

// Display-referred light has nits; scene-referred light (OpenEXR) has only
// relative values, with 1.0 the scene's reference white.
enum class Referral : uint8_t { Display, Scene };

struct ColorMeaning {
  Transfer transfer = Transfer::Srgb;
  Primaries primaries = Primaries::Bt709;
  Referral referral = Referral::Display;

  bool IsHdr() const { return transfer != Transfer::Srgb; }
  bool operator==(const ColorMeaning&) const = default;
};

inline constexpr ColorMeaning kSrgbMeaning{};
inline constexpr ColorMeaning kScRgbMeaning{Transfer::Linear, Primaries::Bt709, Referral::Display};
inline constexpr ColorMeaning kPqMeaning{Transfer::Pq, Primaries::Bt2020, Referral::Display};

enum class ToneMapOperator : uint8_t { Bt2390, Reinhard, Hable, Aces, Clip };
enum class GamutMapping : uint8_t { Desaturate, Clip };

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
  ColorMeaning meaning;
  float peak = 0.0f;      // after exposure: nits, or a scene value
  float sdrWhite = 0.0f;  // the one used (1.0 for scene-referred light)
  double shareAboveWhite = 0.0;
  bool toneMapped = false;  // false: the peak is not above SDR white, a plain encode
  ToneMapOperator op = ToneMapOperator::Bt2390;
  uint64_t nonFinite = 0;  // samples replaced
};

struct HdrOptions {
  ToneMapSettings toneMap;
  // An HDR target where the container has one: HD Photo 64bppRGBAHalf scRGB,
  // PNG 16-bit BT.2100 PQ, and for PQ frames a half-float TIFF in linear light.
  bool keepHdr = false;
  UINT depth = 0;  // 8 or 16: SDR at that depth; 0: as the encoder answers
};

enum class HdrAction : uint8_t {
  None,        // not an HDR frame
  Kept,        // the target holds it as it is
  Linearised,  // PQ codes, or BT.2020 light, brought to linear scRGB for a linear target
  ToneMapped,
  PlainEncode,  // its peak is not above SDR white: encoded as it is at that white
  EncodedAsPq,  // linear light written as BT.2100 PQ codes (HDR PNG)
};

struct HdrFrameReport {
  HdrAction action = HdrAction::None;
  ToneMapReport toneMap;            // for ToneMapped and PlainEncode
  bool alphaFlattened = false;      // the source's transparency is not in the output
  bool partialAlphaOpaque = false;  // levels between clear and opaque became opaque (GIF)
  bool timingDropped = false;       // an animation's delays and loop count are not in the output
};

struct IHdrFrameAdapter : IUnknown {
  static constexpr IID kIid{0x8f3b2d14, 0x61c0, 0x4a7e, {0xb5, 0x29, 0x4e, 0x0d, 0x93, 0x7a, 0x12, 0xc6}};
  // The pixel format to ask the encoder of container for: the source's own,
  // unless the frame is HDR and options ask for SDR at a depth or for HDR,
  // or its palette's transparency needs BGRA in container.
  virtual HRESULT RequestFormat(IWICBitmapSource* source, REFGUID container, const HdrOptions& options,
                                WICPixelFormatGUID* requested) = 0;
  // The source the encoder reads once it answered negotiated: source itself
  // (with a count of its own) or a wrapper over it.
  virtual HRESULT AdaptFrame(IWICBitmapSource* source, REFGUID container, REFGUID negotiated,
                             const HdrOptions& options, IWICBitmapSource** adapted,
                             HdrFrameReport* report) = 0;
};

}  // namespace vexmora
