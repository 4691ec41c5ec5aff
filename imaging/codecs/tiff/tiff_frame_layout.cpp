// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: TIFF Revision 6.0, sections 8, 16, 18, 19 and 21; TIFF
// Technical Note 2; libtiff's TIFFRGBAImageOK and TIFFTAG_JPEGCOLORMODE.

#include "imaging/codecs/tiff/tiff_frame_layout.h"

#include "imaging/codecs/tiff/tiff_common.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::tiff {
namespace {

// Lets each check refuse in a single return statement. The reason is stored without a null test,
// so why must point to a string.
HRESULT Unsupported(std::string* why, std::string reason) {
  *why = std::move(reason);
  return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
}

// libtiff's RGBA reader, for what has no format of its own here. It
// premultiplies any alpha it finds.
HRESULT DescribeRgba(TIFF* tif, TiffFrameLayout* layout, std::string* why) {
  // libtiff writes its reason for refusing into a caller's buffer of 1024 characters. Both calls
  // below share it.
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return Unsupported(why, message);
  TIFFRGBAImage image{};
  // Begin decodes no pixels here. It is run to learn whether libtiff will deliver alpha, and End
  // then releases what it set up.
  if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return Unsupported(why, message);
  layout->rgbaHasAlpha = image.alpha != 0;
  TIFFRGBAImageEnd(&image);
  layout->road = TiffRoad::Rgba;
  layout->format = layout->rgbaHasAlpha ? GUID_WICPixelFormat32bppPRGBA : GUID_WICPixelFormat24bppRGB;
  layout->channels = layout->rgbaHasAlpha ? 4 : 3;
  return S_OK;
}

}  // namespace

HRESULT DescribeTiffFrame(TIFF* tif, TiffFrameLayout* out, std::string* why) {
  // The layout is built locally, so a refusal before the RGBA branch leaves the caller's struct
  // untouched.
  TiffFrameLayout layout;
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  if (!TIFFIsCODECConfigured(compression)) {
    *why = "compression " + std::to_string(compression) + " is not available";
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  const uint16_t bits = layout.bitsPerSample;
  const uint16_t samples = layout.samplesPerPixel;
  // At least one colour sample must remain, which also keeps the subtraction for colorSamples from
  // going below 1.
  if (bits == 0 || samples == 0 || extraCount >= samples) return Unsupported(why, "no colour samples");
  // With one sample per pixel both arrangements store the same bytes, so such files count as
  // interleaved.
  layout.planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  if (layout.sampleFormat == SAMPLEFORMAT_VOID) layout.sampleFormat = SAMPLEFORMAT_UINT;
  const uint16_t colorSamples = samples - extraCount;
  TiffAlpha alpha = TiffAlpha::None;
  // Only the first extra sample can become alpha. One of unspecified type leaves alpha at None and
  // is not carried into the pixels.
  if (extraCount > 0 && extraTypes) {
    if (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA) alpha = TiffAlpha::Premultiplied;
    if (extraTypes[0] == EXTRASAMPLE_UNASSALPHA) alpha = TiffAlpha::Straight;
  }

  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    // Missing in some writers' float files: the sample count tells.
    photometric = colorSamples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  TiffColor color = TiffColor::Gray;
  // Old-style JPEG takes the RGBA road whatever its photometric says, though the ink check in the
  // switch can still refuse it first.
  bool viaRgba = compression == COMPRESSION_OJPEG;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      layout.whiteIsZero = true;
      break;
    case PHOTOMETRIC_MINISBLACK:
      break;
    case PHOTOMETRIC_PALETTE:
      color = TiffColor::Palette;
      break;
    case PHOTOMETRIC_RGB:
      color = TiffColor::Rgb;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
      if (inkSet != INKSET_CMYK || colorSamples != 4)
        return Unsupported(why, "separated inks other than CMYK");
      color = TiffColor::Cmyk;
      break;
    }
    case PHOTOMETRIC_YCBCR:
      // Here libtiff upsamples and converts, so rows arrive as three full samples per pixel. Other
      // YCbCr data may be stored in subsampled blocks, which the sample loops cannot index.
      if (compression == COMPRESSION_JPEG && !layout.planar && bits == 8) {
        layout.jpegAsRgb = true;
        color = TiffColor::Rgb;
      } else {
        viaRgba = true;
      }
      break;
    default:
      viaRgba = true;
  }
  // Indexes are kept only as a lone unsigned sample of 1, 2, 4 or 8 bits. A 16-bit index, or one
  // with an extra sample beside it, is resolved to colours by libtiff instead.
  if (!viaRgba && color == TiffColor::Palette &&
      (layout.sampleFormat != SAMPLEFORMAT_UINT || samples != 1 ||
       (bits != 1 && bits != 2 && bits != 4 && bits != 8))) {
    viaRgba = true;
  }
  if (viaRgba) {
    *out = layout;
    return DescribeRgba(tif, out, why);
  }

  if (colorSamples < ColorSamplesOf(color)) return Unsupported(why, "too few colour samples");
  const bool isFloat = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
  // StoredFloat reads just these three float depths, and StoredInt returns 32 bits, so wider
  // integers would lose their high bits.
  if (isFloat ? bits != 16 && bits != 32 && bits != 64 : bits > 32) {
    return Unsupported(why, std::to_string(bits) + "-bit samples");
  }
  if (!isFloat && layout.sampleFormat != SAMPLEFORMAT_UINT && layout.sampleFormat != SAMPLEFORMAT_INT) {
    return Unsupported(why, "complex samples");
  }
  const TiffPixelLayout* target = NearestTiffLayout(color, alpha, isFloat, bits);
  if (!target) return Unsupported(why, "no pixel format for these samples");
  // This has to be set before rows are read, as it changes what the JPEG codec delivers.
  if (layout.jpegAsRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

  layout.format = target->format;
  layout.channels = target->SamplesPerPixel();
  const bool widensGray = color == TiffColor::Gray && target->color == TiffColor::Rgb;
  // Gray widened to RGB repeats sample 0. Gray with alpha going to RGBA gives sourceSample 0, 0,
  // 0, 1: alpha follows the single colour sample.
  for (uint16_t c = 0; c < target->ColorSamples(); ++c) layout.sourceSample[c] = widensGray ? 0 : c;
  if (target->alpha != TiffAlpha::None) layout.sourceSample[layout.channels - 1] = colorSamples;

  // The count alone does not prove a match: gray with alpha and two more extras has four samples,
  // as RGBA does, yet must be widened.
  const bool sameSamples = target->bitsPerSample == bits && target->sampleFormat == layout.sampleFormat &&
                           target->SamplesPerPixel() == samples && !widensGray;
  // The planar copy moves each sample with memcpy, so it needs samples of whole bytes.
  const bool interleavable = !layout.planar || bits % 8 == 0;
  // Inverting every bit turns an unsigned n-bit v into 2^n - 1 - v, not a float.
  const bool bitwiseInvertible = !layout.whiteIsZero || !isFloat;
  layout.road = sameSamples && interleavable && bitwiseInvertible ? TiffRoad::Copy : TiffRoad::Samples;
  *out = layout;
  return S_OK;
}

void PrepareTiffDirectory(TIFF* tif, const TiffFrameLayout& layout) {
  // The colour mode is a setting libtiff holds in memory, not a tag in the file, so re-reading the
  // directory loses it. Rows would then no longer match the RGB layout.
  if (layout.jpegAsRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

}  // namespace vexmora::tiff
