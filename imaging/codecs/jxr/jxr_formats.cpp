// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A; jxrlib JXRGlue.h (GUIDs),
// JxrEncApp's -c list (the formats its encoder accepts).

#include "imaging/codecs/jxr/jxr_formats.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {
namespace {

// Settles pixel formats in both directions. For reading, DecodedJxrFormat turns the format a file
// names into the one its pixels come out in, or null if it cannot be served. For writing,
// NegotiateJxrFormat keeps a format listed here and sends others through Nearest, whose results
// are all in this list too. Negotiating an answer again therefore returns it unchanged.
constexpr GUID kEncodable[] = {
    GUID_WICPixelFormatBlackWhite,      GUID_WICPixelFormat8bppGray,
    GUID_WICPixelFormat16bppGray,       GUID_WICPixelFormat16bppGrayFixedPoint,
    GUID_WICPixelFormat16bppGrayHalf,   GUID_WICPixelFormat32bppGrayFixedPoint,
    GUID_WICPixelFormat32bppGrayFloat,  GUID_WICPixelFormat16bppBGR555,
    GUID_WICPixelFormat16bppBGR565,     GUID_WICPixelFormat24bppBGR,
    GUID_WICPixelFormat24bppRGB,        GUID_WICPixelFormat32bppBGR,
    GUID_WICPixelFormat32bppBGR101010,  GUID_WICPixelFormat32bppRGBE,
    GUID_WICPixelFormat48bppRGB,        GUID_WICPixelFormat48bppRGBFixedPoint,
    GUID_WICPixelFormat48bppRGBHalf,    GUID_WICPixelFormat96bppRGBFixedPoint,
    GUID_WICPixelFormat128bppRGBFloat,  GUID_WICPixelFormat32bppBGRA,
    GUID_WICPixelFormat64bppRGBA,       GUID_WICPixelFormat64bppRGBAFixedPoint,
    GUID_WICPixelFormat64bppRGBAHalf,   GUID_WICPixelFormat128bppRGBAFixedPoint,
    GUID_WICPixelFormat128bppRGBAFloat, GUID_WICPixelFormat32bppCMYK,
    GUID_WICPixelFormat64bppCMYK,       GUID_WICPixelFormat40bppCMYKAlpha,
    GUID_WICPixelFormat80bppCMYKAlpha,  GUID_WICPixelFormat32bppPBGRA,
    GUID_WICPixelFormat64bppPRGBA,      GUID_WICPixelFormat128bppPRGBAFloat,
};

// CMYK stored without the codec's colour transform (…c954, c955, c956, c943).
struct Alias {
  // Last byte of the GUID; the fifteen before it are those of GUID_WICPixelFormatDontCare.
  uint8_t last;
  // Must name a format that FindPixelFormat knows, since DecodedJxrFormat reads its entry without
  // a null test.
  const GUID* decodesAs;
};
constexpr Alias kCmykDirect[] = {
    {0x54, &GUID_WICPixelFormat32bppCMYK},
    {0x55, &GUID_WICPixelFormat64bppCMYK},
    {0x56, &GUID_WICPixelFormat40bppCMYKAlpha},
    {0x43, &GUID_WICPixelFormat80bppCMYKAlpha},
};

bool IsEncodable(const GUID& format) {
  return std::find(std::begin(kEncodable), std::end(kEncodable), format) != std::end(kEncodable);
}

// Takes the GUID's bytes as they lie in memory, with no reordering.
jxr::FormatId IdOf(const GUID& guid) {
  jxr::FormatId id;
  std::memcpy(id.data(), &guid, id.size());
  return id;
}

// Reached only for known formats that are not encodable as they are. The sample type decides
// first, then gray or colour, then alpha, so floating and fixed-point values keep their kind.
GUID Nearest(const PixelFormatInfo& info) {
  // Premultiplied stays premultiplied at its own precision, so its pixels
  // need no round trip; half has no premultiplied HD Photo format.
  if (info.premultiplied && info.sample == SampleType::UNorm)
    return info.bitsPerChannel > 8 ? GUID_WICPixelFormat64bppPRGBA : GUID_WICPixelFormat32bppPBGRA;
  const bool alpha = info.HasAlpha();
  const bool cmyk = std::strchr(info.channels, 'C') != nullptr;
  // Case matters: an upper-case K without an R means gray, while a lower-case k does not.
  const bool gray = std::strchr(info.channels, 'K') != nullptr && std::strchr(info.channels, 'R') == nullptr;
  // These four sample types have no CMYK choice; whatever is not gray becomes RGB, with alpha if
  // the source has it.
  switch (info.sample) {
    case SampleType::Float:
      return gray    ? GUID_WICPixelFormat32bppGrayFloat
             : alpha ? GUID_WICPixelFormat128bppRGBAFloat
                     : GUID_WICPixelFormat128bppRGBFloat;
    case SampleType::Half:
      return gray    ? GUID_WICPixelFormat16bppGrayHalf
             : alpha ? GUID_WICPixelFormat64bppRGBAHalf
                     : GUID_WICPixelFormat48bppRGBHalf;
    case SampleType::Fixed16:
      return gray    ? GUID_WICPixelFormat16bppGrayFixedPoint
             : alpha ? GUID_WICPixelFormat64bppRGBAFixedPoint
                     : GUID_WICPixelFormat48bppRGBFixedPoint;
    case SampleType::Fixed32:
      return gray    ? GUID_WICPixelFormat32bppGrayFixedPoint
             : alpha ? GUID_WICPixelFormat128bppRGBAFixedPoint
                     : GUID_WICPixelFormat96bppRGBFixedPoint;
    case SampleType::UNorm:
    case SampleType::Packed:
      break;
  }
  // Depth rounds up to 8 or 16 bits a channel, so precision is not cut: 10 bits go to a 16-bit
  // format, 4-bit gray to 8bppGray.
  const bool wide = info.bitsPerChannel > 8;
  if (gray) return wide ? GUID_WICPixelFormat16bppGray : GUID_WICPixelFormat8bppGray;
  if (cmyk) {
    if (wide) return alpha ? GUID_WICPixelFormat80bppCMYKAlpha : GUID_WICPixelFormat64bppCMYK;
    return alpha ? GUID_WICPixelFormat40bppCMYKAlpha : GUID_WICPixelFormat32bppCMYK;
  }
  if (wide) return alpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB;
  return alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
}

}  // namespace

// The pointer returned belongs to a format table or constant; the caller does not free it.
const GUID* DecodedJxrFormat(const GUID& stored) {
  const GUID* decoded = nullptr;
  if (const PixelFormatInfo* info = FindPixelFormat(stored)) {
    decoded = &info->guid;
  } else if (stored.Data1 == GUID_WICPixelFormatDontCare.Data1 &&
             std::memcmp(&stored, &GUID_WICPixelFormatDontCare, 15) == 0) {
    // Only the last byte is left to compare: 0x54 gives 32bppCMYK, and a byte not in the table
    // leaves decoded null, so the format is refused.
    for (const Alias& alias : kCmykDirect)
      if (stored.Data4[7] == alias.last) decoded = alias.decodesAs;
  }
  if (!decoded) return nullptr;
  // libjxr must know the stored format, with the table format's layout.
  jxr::LibFormat lib;
  const PixelFormatInfo* info = FindPixelFormat(*decoded);
  // The lookup uses the stored GUID, not the one it decodes to, because that is what libjxr meets
  // in the file. Equal bits per pixel are required so that rows sized from the table entry fit
  // what libjxr produces; an alias for 32bppCMYK must have 32 there as well.
  if (!jxr::LookUpFormat(IdOf(stored), &lib) || lib.bitsPerPixel != info->bitsPerPixel) return nullptr;
  return decoded;
}

GUID NegotiateJxrFormat(const GUID& requested) {
  if (IsEncodable(requested)) return requested;
  const PixelFormatInfo* info = FindPixelFormat(requested);
  // A GUID unknown to the pixel table gets 24bppBGR instead of an error, so the caller should
  // compare the answer with what it asked for.
  return info ? Nearest(*info) : GUID_WICPixelFormat24bppBGR;
}

}  // namespace vexmora::jxr
