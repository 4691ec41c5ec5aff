// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Reading and checking BMP headers.
//
// Format references: see bmp_format.h.
#include "imaging/codecs/bmp/bmp_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "imaging/io/stream.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::bmp {
namespace {

// Larger embedded profiles are taken for lies and dropped.
constexpr uint32_t kMaxProfileSize = 64u << 20;

// The header's fields, whatever its version; absent ones stay zero.
struct Fields {
  uint32_t headerSize = 0;
  // Sizes are held in 64 bits so that both the unsigned 16-bit and the signed 32-bit header fields
  // fit, and negating a height cannot overflow.
  int64_t width = 0;
  int64_t height = 0;
  uint32_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t colorsUsed = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  Masks masks;
  uint32_t colorSpace = 0;
  uint32_t profileData = 0;
  uint32_t profileSize = 0;
};

// ReadLayout relies on this list to bound its reads: the smallest size leaves room for the size
// field itself, and the largest, kV5Header, is the size of its header buffer.
bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case kCoreHeader:
    case kOs2ShortHeader:
    case kInfoHeader:
    case kV2Header:
    case kV3Header:
    case kOs2Header:
    case kV4Header:
    case kV5Header:
      return true;
    default:
      return false;
  }
}

bool IsOs2Header(uint32_t size) { return size == kOs2ShortHeader || size == kOs2Header; }

Fields ParseFields(const BYTE* h, uint32_t size) {
  Fields f;
  f.headerSize = size;
  // Core sizes are unsigned, so such an image is never top-down. The header has no compression,
  // density or colour count, and the defaults stand for them: uncompressed, 96 dpi, a full
  // palette.
  if (size == kCoreHeader) {
    f.width = ReadLe16(h + core::kWidth);
    f.height = ReadLe16(h + core::kHeight);
    f.bitCount = ReadLe16(h + core::kBitCount);
    return f;
  }
  // The casts bring back the sign: a stored height of 0xFFFFFFF6 becomes -10, which ReadLayout
  // takes as ten rows stored top-down.
  f.width = static_cast<int32_t>(ReadLe32(h + info::kWidth));
  f.height = static_cast<int32_t>(ReadLe32(h + info::kHeight));
  f.bitCount = ReadLe16(h + info::kBitCount);
  // This header ends at byte 16, right after the bit count, so the fields below lie outside it.
  if (size == kOs2ShortHeader) return f;
  f.compression = ReadLe32(h + info::kCompression);
  f.xPelsPerMeter = static_cast<int32_t>(ReadLe32(h + info::kXPelsPerMeter));
  f.yPelsPerMeter = static_cast<int32_t>(ReadLe32(h + info::kYPelsPerMeter));
  f.colorsUsed = ReadLe32(h + info::kClrUsed);
  // At 64 bytes the OS/2 header is larger than V2 and V3, but it shares only their first 40 bytes.
  // Without this return the size tests below would take its own fields for colour masks.
  if (IsOs2Header(size)) return f;
  if (size >= kV2Header) {
    f.masks.red = ReadLe32(h + info::kRedMask);
    f.masks.green = ReadLe32(h + info::kRedMask + 4);
    f.masks.blue = ReadLe32(h + info::kRedMask + 8);
  }
  if (size >= kV3Header) f.masks.alpha = ReadLe32(h + info::kAlphaMask);
  if (size >= kV4Header) f.colorSpace = ReadLe32(h + info::kCsType);
  if (size >= kV5Header) {
    f.profileData = ReadLe32(h + info::kProfileData);
    f.profileSize = ReadLe32(h + info::kProfileSize);
  }
  return f;
}

// 2835 pels per metre gives 72.009 dpi; zero or negative values, which carry no usable density,
// give 96.
double DpiOf(int32_t pelsPerMeter) { return pelsPerMeter > 0 ? pelsPerMeter * kMetresPerInch : 96.0; }

bool MasksFit(const Masks& m, UINT bitCount) {
  // Every 32-bit mask fits a 32-bit pixel, and the shift below is undefined for a count of 32. For
  // 16 bits, outside is 0xFFFF0000.
  if (bitCount >= 32) return true;
  const uint32_t outside = ~((1u << bitCount) - 1);
  return ((m.red | m.green | m.blue | m.alpha) & outside) == 0;
}

// The native format whose layout the masks describe, or GUID_NULL.
GUID NativeFormatOf(UINT bitCount, const Masks& m) {
  // The whole mask set must match, alpha included: 555 colours with an alpha mask of 0x8000 are
  // not native and go through the bit-field path.
  if (bitCount == 16 && m == kMasks555) return GUID_WICPixelFormat16bppBGR555;
  if (bitCount == 16 && m == kMasks565) return GUID_WICPixelFormat16bppBGR565;
  if (bitCount == 32 && m == kMasksBgrx) return GUID_WICPixelFormat32bppBGR;
  if (bitCount == 32 && m == kMasksBgra) return GUID_WICPixelFormat32bppBGRA;
  return GUID_NULL;
}

GUID IndexedFormat(UINT bitCount) {
  switch (bitCount) {
    case 1:
      return GUID_WICPixelFormat1bppIndexed;
    case 2:
      return GUID_WICPixelFormat2bppIndexed;
    case 4:
      return GUID_WICPixelFormat4bppIndexed;
    default:
      return GUID_WICPixelFormat8bppIndexed;
  }
}

// Bit-field pixels: BI_RGB implies 555 or BGRX; an alpha mask, which only
// V3 and later headers carry, is honoured when it stays clear of the colours.
HRESULT ChooseWordFormat(const Fields& f, const Masks& given, Layout* layout) {
  Masks masks = given;
  // For BI_RGB the colour masks in the header are ignored and only its alpha mask is considered.
  // At 32 bits an alpha mask of 0xFF000000 turns BGRX into BGRA, which is still a native layout;
  // one that overlaps a colour is dropped and the image stays opaque.
  if (f.compression == kRgb) {
    masks = f.bitCount == 16 ? kMasks555 : kMasksBgrx;
    const uint32_t colors = masks.red | masks.green | masks.blue;
    if ((f.masks.alpha & colors) == 0 && MasksFit(Masks{0, 0, 0, f.masks.alpha}, f.bitCount)) {
      masks.alpha = f.masks.alpha;
    }
  }
  if (!MasksFit(masks, f.bitCount)) return WINCODEC_ERR_BADHEADER;
  const GUID native = NativeFormatOf(f.bitCount, masks);
  if (native != GUID_NULL) {
    layout->encoding = Encoding::Raw;
    layout->format = native;
  } else {
    layout->encoding = Encoding::Bitfields;
    // The decoder expands each word to four bytes, so the output format is 32-bit even for 16-bit
    // files, while layout->bitCount keeps the size in the file.
    layout->format = masks.alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR;
  }
  layout->masks = masks;
  return S_OK;
}

// Which encoding the compression and bit count make; JPEG, PNG and the
// OS/2-only codes are recognised but not decoded.
HRESULT ChooseEncoding(const Fields& f, const Masks& masks, Layout* layout) {
  const bool os2 = IsOs2Header(f.headerSize);
  switch (f.compression) {
    case kRgb:
      switch (f.bitCount) {
        case 1:
        case 2:
        case 4:
        case 8:
          layout->encoding = Encoding::Raw;
          layout->format = IndexedFormat(f.bitCount);
          return S_OK;
        case 24:
          layout->encoding = Encoding::Raw;
          layout->format = GUID_WICPixelFormat24bppBGR;
          return S_OK;
        case 16:
        case 32:
          return ChooseWordFormat(f, masks, layout);
        default:
          return WINCODEC_ERR_BADHEADER;
      }
    case kRle8:
      if (f.bitCount != 8) return WINCODEC_ERR_BADHEADER;
      layout->encoding = Encoding::Rle8;
      layout->format = GUID_WICPixelFormat8bppIndexed;
      return S_OK;
    case kRle4:
      if (f.bitCount != 4) return WINCODEC_ERR_BADHEADER;
      layout->encoding = Encoding::Rle4;
      layout->format = GUID_WICPixelFormat4bppIndexed;
      return S_OK;
    case kBitfields:
      if (os2) return WINCODEC_ERR_UNSUPPORTEDOPERATION;  // Huffman 1D
      [[fallthrough]];
    case kAlphaBitfields:
      if (f.bitCount != 16 && f.bitCount != 32) return WINCODEC_ERR_BADHEADER;
      return ChooseWordFormat(f, masks, layout);
    case kJpeg:  // OS/2: RLE24
    case kPng:
      return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    default:
      return WINCODEC_ERR_BADHEADER;
  }
}

// The masks of a bit-field image: in the header from V2 on, else the
// DWORDs after a BITMAPINFOHEADER. Sets *extraBytes to what those took.
HRESULT ReadMasks(IStream* stream, const Fields& f, Masks* masks, uint32_t* extraBytes) {
  *masks = f.masks;
  *extraBytes = 0;
  const bool bitfields = f.compression == kBitfields || f.compression == kAlphaBitfields;
  // From V2 on the masks came with the header. Only the 40-byte header has them behind it, where
  // the stream now stands; reading them also moves the stream to the start of any palette.
  if (!bitfields || f.headerSize != kInfoHeader) return S_OK;
  const uint32_t count = f.compression == kAlphaBitfields ? 4 : 3;
  BYTE raw[16] = {};
  if (FAILED(ReadExact(stream, raw, count * 4))) return WINCODEC_ERR_BADHEADER;
  masks->red = ReadLe32(raw);
  masks->green = ReadLe32(raw + 4);
  masks->blue = ReadLe32(raw + 8);
  masks->alpha = count == 4 ? ReadLe32(raw + 12) : 0;
  *extraBytes = count * 4;
  return S_OK;
}

// The colour table: the header's count (0: all 2^bits), refused when beyond
// 256, clamped to 2^bits and to the room before the pixels. OS/2 1.x tables
// have no count and 3-byte entries.
HRESULT ReadPalette(IStream* stream, const Fields& f, uint64_t tableStart, uint64_t pixelStart,
                    std::vector<WICColor>* palette) {
  // Called only for indexed formats, whose bit counts are 1, 2, 4 or 8, so the maximum is at most
  // 256 and the raw buffer holds any table.
  const uint32_t maximum = 1u << f.bitCount;
  if (f.colorsUsed > 256) return WINCODEC_ERR_BADHEADER;
  uint32_t count = f.colorsUsed == 0 ? maximum : std::min(f.colorsUsed, maximum);
  const uint32_t entrySize = f.headerSize == kCoreHeader ? 3 : 4;
  if (pixelStart < tableStart) return WINCODEC_ERR_BADHEADER;
  // An 8-bit image whose table starts at 54 and whose pixels start at 454 gets (454 - 54) / 4 =
  // 100 entries, even if the header says 256.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, (pixelStart - tableStart) / entrySize));
  if (count == 0) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  BYTE raw[256 * 4];
  // There is no seek here: the stream must already stand at tableStart, just past the header and
  // masks.
  if (FAILED(ReadExact(stream, raw, count * entrySize))) return WINCODEC_ERR_BADHEADER;
  palette->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    // A fourth byte, where there is one, is ignored and every entry is made opaque: bytes 10 20 30
    // (hex) become 0xFF302010.
    const BYTE* e = raw + i * entrySize;  // blue, green, red
    (*palette)[i] = 0xFF000000u | static_cast<WICColor>(e[2]) << 16 | static_cast<WICColor>(e[1]) << 8 | e[0];
  }
  return S_OK;
}

// An embedded profile whose place or size is impossible is dropped: the
// pixels are still good.
void ReadProfile(IStream* stream, const Fields& f, uint64_t headerStart, uint64_t streamEnd,
                 std::vector<IccProfile>* profiles) {
  if (f.colorSpace != kColorSpaceEmbedded || f.profileSize == 0 || f.profileSize > kMaxProfileSize) return;
  const uint64_t start = headerStart + f.profileData;
  // The first test keeps the unsigned subtraction in the second from wrapping round.
  if (start > streamEnd || streamEnd - start < f.profileSize) return;
  IccProfile profile(f.profileSize);
  if (FAILED(SeekTo(stream, start)) || FAILED(ReadExact(stream, profile.data(), f.profileSize))) return;
  profiles->push_back(std::move(profile));
}

}  // namespace

// Reads the file header, info header, masks and palette in stream order without seeking between
// them, so these steps cannot be swapped. The result is gathered in a local Layout and moved out
// at the end; on failure *layout is left untouched.
HRESULT ReadLayout(IStream* stream, Layout* layout) {
  if (!stream || !layout) return E_INVALIDARG;
  // The image may start anywhere in the stream, so offsets from the file are added to base, while
  // streamEnd is the size of the whole stream.
  ULONGLONG base = 0, streamEnd = 0;
  if (HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &base); FAILED(hr)) return hr;
  if (HRESULT hr = stream->GetSize(&streamEnd); FAILED(hr)) return hr;

  // The four extra bytes are the info header's size field, needed to know how much more to read.
  BYTE fileHeader[kFileHeaderSize + 4];
  if (FAILED(ReadExact(stream, fileHeader, sizeof fileHeader)) || std::memcmp(fileHeader, kMagic, 2) != 0) {
    return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  }
  const uint32_t headerSize = ReadLe32(fileHeader + kFileHeaderSize);
  if (!IsKnownHeaderSize(headerSize)) return WINCODEC_ERR_BADHEADER;
  BYTE header[kV5Header] = {};
  // The size field was already consumed, so it is copied back in to keep the field offsets
  // counting from the header's start.
  std::memcpy(header, fileHeader + kFileHeaderSize, 4);
  if (FAILED(ReadExact(stream, header + 4, headerSize - 4))) return WINCODEC_ERR_BADHEADER;
  const Fields f = ParseFields(header, headerSize);

  // The lowest 32-bit value has no positive counterpart in that type. Refusing a zero height also
  // matters for the division by height further down.
  if (f.width <= 0 || f.height == 0 || f.height == std::numeric_limits<int32_t>::min()) {
    return WINCODEC_ERR_BADHEADER;
  }
  Layout result;
  result.width = static_cast<UINT>(f.width);
  result.height = static_cast<UINT>(f.height < 0 ? -f.height : f.height);
  result.topDown = f.height < 0;
  result.bitCount = f.bitCount;
  if (HRESULT hr = CheckImageSize(result.width, result.height); FAILED(hr)) return hr;

  Masks masks;
  uint32_t maskBytes = 0;
  if (HRESULT hr = ReadMasks(stream, f, &masks, &maskBytes); FAILED(hr)) return hr;
  // Must come before the palette step, which depends on the format chosen here.
  if (HRESULT hr = ChooseEncoding(f, masks, &result); FAILED(hr)) return hr;

  const uint64_t headerStart = base + kFileHeaderSize;
  result.pixelStart = base + ReadLe32(fileHeader + kPixelOffsetField);
  result.pixelEnd = streamEnd;
  // From here on streamEnd - pixelStart is above zero and cannot wrap.
  if (result.pixelStart >= streamEnd) return WINCODEC_ERR_BADIMAGE;
  if (FindPixelFormat(result.format)->IsIndexed()) {
    const uint64_t tableStart = headerStart + headerSize + maskBytes;
    if (HRESULT hr = ReadPalette(stream, f, tableStart, result.pixelStart, &result.palette); FAILED(hr))
      return hr;
  } else if (result.pixelStart < headerStart + headerSize + maskBytes) {
    // A gap between headers and pixels is allowed, an overlap is not; ReadPalette makes the same
    // check for indexed images.
    return WINCODEC_ERR_BADHEADER;
  }

  // RLE rows have no fixed length, so neither a stride nor a size check applies to them here.
  if (result.encoding == Encoding::Raw || result.encoding == Encoding::Bitfields) {
    result.rowStride = RowStride(result.width, result.bitCount);
    // Dividing avoids the overflow that stride times height could bring. A 24-bit image 3 wide has
    // a stride of 12; with 10 rows and 119 bytes left, 119 / 10 = 11 is too little.
    if ((streamEnd - result.pixelStart) / result.height < result.rowStride) return WINCODEC_ERR_BADIMAGE;
  }
  result.dpiX = DpiOf(f.xPelsPerMeter);
  result.dpiY = DpiOf(f.yPelsPerMeter);
  // Done last because it seeks away from the headers, and its failure does not fail the image.
  ReadProfile(stream, f, headerStart, streamEnd, &result.profiles);
  *layout = std::move(result);
  return S_OK;
}

}  // namespace vexmora::bmp
