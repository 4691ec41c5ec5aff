// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The one place that decides what a frame becomes on its way to an
// encoder: an HDR frame kept as it is, decoded to linear light, or tone
// mapped to SDR; any frame's transparency kept where the container can
// hold it (alpha_keeping.h), and reported flattened where it cannot; an
// animation's timing reported dropped where the container holds none.
// The imaging factory answers IHdrFrameAdapter, so every caller of the
// engine (the command line, the dialog, the thumbnailer) shares it.
#pragma once

#include "imaging/com/interfaces.h"
#include "imaging/pixels/tone_mapper.h"

namespace vexmora {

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
  Linearised,  // PQ codes decoded to linear scRGB for a linear target
  ToneMapped,
  PlainEncode,  // its peak is not above SDR white: encoded as it is at that white
  EncodedAsPq,  // linear light written as BT.2100 PQ codes (HDR PNG)
};

struct HdrFrameReport {
  HdrAction action = HdrAction::None;
  ToneMapReport toneMap;        // for ToneMapped and PlainEncode
  bool alphaFlattened = false;  // the source's transparency is not in the output
  bool timingDropped = false;   // an animation's delays and loop count are not in the output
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

// The adapter's work, for the factory that answers the interface.
HRESULT RequestHdrFormat(IWICBitmapSource* source, REFGUID container, const HdrOptions& options,
                         WICPixelFormatGUID* requested);
HRESULT AdaptHdrFrame(IWICBitmapSource* source, REFGUID container, REFGUID negotiated,
                      const HdrOptions& options, IWICBitmapSource** adapted, HdrFrameReport* report);

}  // namespace vexmora
