// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// How one TIFF directory's samples become the pixels a decoded frame hands
// out: the pixel format, and which of three roads the samples take.
//
// References: TIFF Revision 6.0, sections 8 (PhotometricInterpretation,
// ColorMap), 18 (ExtraSamples), 19 (SampleFormat), 21 (YCbCr); TIFF
// Technical Note 2 (new-style JPEG); libtiff's TIFFRGBAImage interface.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <string>

#include "imaging/com/interfaces.h"

namespace vexmora::tiff {

enum class TiffRoad : uint8_t {
  Copy,     // decoded samples are the format's bytes (WhiteIsZero: every bit inverted)
  Samples,  // each sample rescaled into the format: odd depths, signed, 32-bit and
            // float64 samples, gray with alpha widened to RGBA, extra samples dropped
  Rgba,     // libtiff's RGBA reader: YCbCr without JPEG, old JPEG, CIE Lab, LogLuv
};

struct TiffFrameLayout {
  GUID format{};
  TiffRoad road = TiffRoad::Copy;
  bool whiteIsZero = false;  // gray stored with 0 as white
  bool jpegAsRgb = false;    // libtiff converts YCbCr JPEG data to RGB itself
  bool rgbaHasAlpha = false;
  uint16_t bitsPerSample = 0;
  uint16_t samplesPerPixel = 0;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  bool planar = false;
  // For each channel of the format in memory order, the stored sample it comes from.
  uint16_t channels = 0;
  std::array<uint16_t, 5> sourceSample{};
};

// Reads the current directory's tags (applying JPEGCOLORMODE where libtiff
// should upsample). Fails with WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, or
// WINCODEC_ERR_UNSUPPORTEDOPERATION for a compression libtiff lacks; why
// receives a short reason.
HRESULT DescribeTiffFrame(TIFF* tif, TiffFrameLayout* layout, std::string* why);

// Re-applies what DescribeTiffFrame set on the directory after libtiff has
// re-read it.
void PrepareTiffDirectory(TIFF* tif, const TiffFrameLayout& layout);

}  // namespace vexmora::tiff
