// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// An OpenEXR header, read and checked by the library's core (C) layer,
// which parses it without exceptions and allocates nothing for pixels,
// before the C++ layer that reads the pixels sees the file.
//
// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   OpenEXR standard attributes: https://openexr.com/en/latest/StandardAttributes.html
#pragma once

#include <cstdint>
#include <string>

#include "imaging/codecs/exr/exr_chromaticities.h"
#include "imaging/codecs/exr/exr_common.h"

namespace vexmora::exr {

struct ExrHeader {
  UINT width = 0;
  UINT height = 0;
  int originX = 0;  // the data window's top left
  int originY = 0;
  const ExrFormat* format = nullptr;
  std::string layer;  // what the colour channels' names start with: "" or "ViewLayer.Combined."
  double dpiX = 96.0;
  double dpiY = 96.0;
  bool convertToBt709 = false;  // the file states other primaries or white
  RgbMatrix toBt709{};
};

// Reads the header of the image at start (size bytes of stream from there)
// and checks it against the image limits: a part of scanlines or tiles with
// full-resolution R, G and B channels and A if any (plain, or of the first
// layer that has them), or Y alone.
HRESULT ReadExrHeader(IStream* stream, uint64_t start, uint64_t size, ExrHeader* header);

}  // namespace vexmora::exr
