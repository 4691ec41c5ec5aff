// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One row's conversion between two pixel formats: the source's samples are
// read into the intermediate that holds them exactly (8-bit BGRA, 16-bit RGBA
// or float RGBA in linear light), widened or narrowed to the target's
// intermediate (crossing sRGB gamma between integer and float), and written.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "imaging/pixels/palette_matcher.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {

class RowConverter {
 public:
  enum class Depth : uint8_t { k8, k16, kFloat };

  // Working rows and the palette search's memory; one per caller.
  class Scratch {
   private:
    friend class RowConverter;
    std::vector<std::byte> read_, transferred_;
    PaletteMatcher::Cache cache_;
  };

  // sourcePalette: the colours of an indexed source; targetPalette: those of an
  // indexed target, which must have some (else WINCODEC_ERR_PALETTEUNAVAILABLE).
  static HRESULT Create(const PixelFormatInfo& from, const PixelFormatInfo& to,
                        const std::vector<WICColor>& sourcePalette,
                        const std::vector<WICColor>& targetPalette, double alphaThresholdPercent,
                        std::unique_ptr<RowConverter>* converter);

  ~RowConverter();

  // Sizes the scratch for rows of width pixels; E_OUTOFMEMORY when it cannot.
  HRESULT Prepare(UINT width, Scratch* scratch) const;

  // target receives RowBytes(to, width) bytes.
  void Convert(const BYTE* source, BYTE* target, UINT width, Scratch& scratch) const;

  struct Side;

 private:
  RowConverter();

  std::unique_ptr<Side> from_, to_;
  bool unpremultiply_ = false;
  bool premultiply_ = false;
};

}  // namespace vexmora
