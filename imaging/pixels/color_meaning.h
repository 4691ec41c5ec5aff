// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// SMPTE ST 2084 / ITU-R BT.2100 (the PQ curve), ITU-R BT.2087 (BT.2020 and
// BT.709 primaries), ICC.1:2010 section 10 ('desc' and 'mluc' tag types).

// What a frame's samples mean as light: the curve that encodes them, the
// primaries, and whether 1.0 is a display's white or a scene's. The tone
// mapper, the linear-light source and the HDR writers all start from it.
#pragma once

#include <cstdint>

#include "imaging/com/hdr_frame_adapter.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {

// The EXIF ColorSpace (tag 0xA001) value consoles write for PQ captures.
inline constexpr UINT kExifColorSpacePq = 2084;
// Nits of scRGB 1.0.
inline constexpr float kScRgbNits = 80.0f;
inline constexpr float kPqPeakNits = 10000.0f;

// True when an ICC profile's description names ST 2084 or PQ.
bool IccNamesPq(const IccProfile& profile);

// The meaning of a frame in format with these profiles and EXIF ColorSpace
// (0 when absent): float, half and fixed point are linear scRGB; 10- and
// 16-bit integer frames marked as PQ are PQ BT.2100; the rest is sRGB.
ColorMeaning ColorMeaningOf(const PixelFormatInfo& format, UINT exifColorSpace,
                            const std::vector<IccProfile>& profiles);

// A frame whose container states more than its pixel format and profiles
// can (EXIF ColorSpace, cICP, OpenEXR's scene light) answers this.
struct IColorMeaningSource : IUnknown {
  static constexpr IID kIid{0x5e0a3c71, 0x2b8d, 0x4f16, {0x9c, 0x44, 0x1d, 0x7e, 0xa2, 0x63, 0x08, 0xb5}};
  virtual HRESULT GetColorMeaning(ColorMeaning* meaning) = 0;
};

// The meaning source states, else its pixel format's and its colour
// contexts' (for a decoded frame). E_INVALIDARG for no source,
// WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT for a format not in the table.
HRESULT ColorMeaningOfSource(IWICBitmapSource* source, ColorMeaning* meaning);

// ST 2084 code value in [0, 1] to nits and back (both clamped to range).
float PqToNits(float code);
float NitsToPq(float nits);
// ST 2084's formula continued past 10,000 nits: still rising, below 2, for
// curves that must tell apart light the code values cannot hold.
float NitsToPqExtended(float nits);

// Linear RGB between the BT.2020 and BT.709 primaries (D65 both).
struct Rgb {
  float r, g, b;
};
Rgb Bt2020ToBt709(Rgb c);
Rgb Bt709ToBt2020(Rgb c);

// BT.709 luminance of linear RGB.
inline float Luminance709(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The largest finite value a linear format stores (half: 65504).
float LargestFinite(const PixelFormatInfo& format);

// Replaces NaN by 0 and infinities by +-largest in count floats; answers
// how many it replaced.
uint64_t ReplaceNonFinite(float* samples, size_t count, float largest);

}  // namespace vexmora
