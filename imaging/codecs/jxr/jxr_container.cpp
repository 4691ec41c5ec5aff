// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A (container: "II" 0xBC version,
// IFD offset, 12-byte entries; tags PIXEL_FORMAT 0xBC01, TRANSFORMATION
// 0xBC02, IMAGE_WIDTH/HEIGHT 0xBC80/81, WIDTH/HEIGHT_RESOLUTION 0xBC82/83,
// IMAGE_OFFSET/BYTE_COUNT 0xBCC0/C1, ALPHA_OFFSET/BYTE_COUNT 0xBCC2/C3,
// ICC profile 0x8773, EXIF IFD 0x8769) and section 8.3.1 (image header, tiles and window);
// EXIF 2.32 section 4.6.5 (ColorSpace 0xA001).

#include "imaging/codecs/jxr/jxr_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/codecs/jxr/jxr_bits.h"
#include "imaging/codecs/jxr/jxr_formats.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/limits.h"

namespace vexmora::jxr {
namespace {

enum Tag : uint16_t {
  kPixelFormat = 0xBC01,
  kTransformation = 0xBC02,
  kImageWidth = 0xBC80,
  kImageHeight = 0xBC81,
  kWidthResolution = 0xBC82,
  kHeightResolution = 0xBC83,
  kImageOffset = 0xBCC0,
  kImageByteCount = 0xBCC1,
  kAlphaOffset = 0xBCC2,
  kAlphaByteCount = 0xBCC3,
  kIccProfile = 0x8773,
  kExifIfd = 0x8769,
  kColorSpace = 0xA001,
};
enum Type : uint16_t { kByte = 1, kShort = 3, kLong = 4, kUndefined = 7, kFloat = 11 };

constexpr uint32_t kMaxIccProfile = 16u << 20;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  bool present = false;
};

// Reads ranges of the stream, refusing any that is not wholly inside it.
class Reader {
 public:
  Reader(IStream* stream, uint64_t size) : stream_(stream), size_(size) {}
  uint64_t size() const { return size_; }
  bool Contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  HRESULT Read(uint64_t offset, void* buffer, uint32_t length) {
    if (!Contains(offset, length)) return WINCODEC_ERR_BADHEADER;
    HRESULT hr = SeekTo(stream_, offset);
    if (SUCCEEDED(hr)) hr = ReadExact(stream_, buffer, length);
    return FAILED(hr) ? WINCODEC_ERR_BADHEADER : S_OK;
  }

 private:
  IStream* stream_;
  uint64_t size_;
};

// An integer tag of one value, as SHORT, LONG or BYTE.
bool IntegerOf(const Entry& e, uint32_t* value) {
  if (!e.present || e.count != 1) return false;
  switch (e.type) {
    case kByte:
      *value = e.value & 0xFF;
      return true;
    case kShort:
      *value = e.value & 0xFFFF;
      return true;
    case kLong:
      *value = e.value;
      return true;
    default:
      return false;
  }
}

double ResolutionOf(const Entry& e) {
  if (!e.present || e.type != kFloat || e.count != 1) return 96.0;
  float dpi;
  std::memcpy(&dpi, &e.value, sizeof(dpi));
  return std::isfinite(dpi) && dpi > 0.0f ? dpi : 96.0;
}

GUID GuidOf(const uint8_t* p) {
  GUID g;
  g.Data1 = Le32(p);
  g.Data2 = Le16(p + 4);
  g.Data3 = Le16(p + 6);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

// The stored rows where tile rows start, from the tile heights in
// macroblocks and the windowing's top margin; just {0} when they do not
// add up, so a doubtful table is never used to cut the image.
std::vector<UINT> TileRowStarts(const std::vector<uint32_t>& heights, uint32_t topMargin, UINT height) {
  std::vector<UINT> starts{0};
  uint64_t macroblockRow = 0;
  const uint64_t macroblockRows = (uint64_t{height} + topMargin + 15) / 16;
  for (uint32_t tall : heights) {
    macroblockRow += tall;
    if (tall == 0 || macroblockRow >= macroblockRows) return {0};
    starts.push_back(
        static_cast<UINT>(macroblockRow * 16 - std::min<uint64_t>(topMargin, macroblockRow * 16)));
  }
  return starts;
}

// The image header's own size, which must agree with the container's, and
// its tile rows.
HRESULT ReadImageHeader(Reader& reader, uint32_t offset, JxrContainer* c) {
  // The signature, flags and sizes, two tile counts, 4096 tile sizes of 16
  // bits each way and the window.
  constexpr uint32_t kLongest = 20 + 3 + 2 * 4096 * 2 + 3;
  std::vector<uint8_t> header(std::min<uint64_t>(kLongest, reader.size() - offset));
  if (header.size() < 16) return WINCODEC_ERR_BADHEADER;
  if (HRESULT hr = reader.Read(offset, header.data(), static_cast<uint32_t>(header.size())); FAILED(hr))
    return hr;
  if (std::memcmp(header.data(), "WMPHOTO", 8) != 0) return WINCODEC_ERR_BADHEADER;
  BitReader bits(header.data() + 8, header.size() - 8);
  bits.Take(8);  // version, hard tiling
  const bool tiling = bits.Take(1) != 0;
  bits.Take(7);  // frequency order, orientation, index table, overlap
  const bool shortHeader = bits.Take(1) != 0;
  bits.Take(1);  // long words
  const bool windowing = bits.Take(1) != 0;
  bits.Take(13);  // flexbits, alpha, output format and depth
  const unsigned sizeBits = shortHeader ? 16 : 32;
  const uint32_t w = bits.Take(sizeBits), h = bits.Take(sizeBits);
  if (bits.Overran()) return WINCODEC_ERR_BADHEADER;
  if (w == UINT32_MAX || h == UINT32_MAX) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  c->storedWidth = w + 1;
  c->storedHeight = h + 1;

  uint32_t columns = 0, rows = 0;
  if (tiling) {
    columns = bits.Take(12);
    rows = bits.Take(12);
  }
  const unsigned tileBits = shortHeader ? 8 : 16;
  for (uint32_t i = 0; i < columns; ++i) bits.Take(tileBits);
  std::vector<uint32_t> heights(rows);
  for (uint32_t& tall : heights) tall = bits.Take(tileBits);
  const uint32_t topMargin = windowing ? bits.Take(6) : 0;
  c->tileRowStarts =
      bits.Overran() ? std::vector<UINT>{0} : TileRowStarts(heights, topMargin, c->storedHeight);
  return S_OK;
}

// ColorSpace from the EXIF directory at offset; 0 when it or the directory
// is absent or malformed, which leaves the pixels as good as they were.
UINT ExifColorSpaceAt(Reader& reader, uint32_t offset) {
  uint8_t countBytes[2];
  if (FAILED(reader.Read(offset, countBytes, 2))) return 0;
  const uint32_t count = Le16(countBytes);
  if (!reader.Contains(uint64_t{offset} + 2, uint64_t{count} * 12)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[12];
    if (FAILED(reader.Read(uint64_t{offset} + 2 + uint64_t{i} * 12, e, sizeof(e)))) return 0;
    uint32_t value = 0;
    if (Le16(e) == kColorSpace && IntegerOf(Entry{Le16(e + 2), Le32(e + 4), Le32(e + 8), true}, &value))
      return value;
  }
  return 0;
}

}  // namespace

UINT JxrContainer::Width() const { return jxr::SwapsAxes(orientation) ? storedHeight : storedWidth; }
UINT JxrContainer::Height() const { return jxr::SwapsAxes(orientation) ? storedWidth : storedHeight; }

bool LooksLikeJxrHeader(const BYTE* head, size_t size) {
  return head && size >= 4 && head[0] == 'I' && head[1] == 'I' && head[2] == 0xBC && head[3] <= 1;
}

HRESULT ReadJxrContainer(IStream* stream, JxrContainer* container) {
  if (!stream || !container) return E_INVALIDARG;
  ULONGLONG size = 0;
  if (FAILED(stream->GetSize(&size))) return WINCODEC_ERR_STREAMREAD;
  Reader reader(stream, size);

  uint8_t header[8];
  if (FAILED(reader.Read(0, header, sizeof(header))) || !LooksLikeJxrHeader(header, sizeof(header)))
    return WINCODEC_ERR_BADHEADER;
  const uint32_t ifdOffset = Le32(header + 4);
  uint8_t countBytes[2];
  if (HRESULT hr = reader.Read(ifdOffset, countBytes, 2); FAILED(hr)) return hr;
  const uint32_t entryCount = Le16(countBytes);
  if (entryCount == 0 || !reader.Contains(uint64_t{ifdOffset} + 2, uint64_t{entryCount} * 12))
    return WINCODEC_ERR_BADHEADER;
  std::vector<uint8_t> entries(size_t{entryCount} * 12);
  if (HRESULT hr =
          reader.Read(uint64_t{ifdOffset} + 2, entries.data(), static_cast<uint32_t>(entries.size()));
      FAILED(hr))
    return hr;

  Entry pixelFormat, transformation, width, height, dpiX, dpiY, imageOffset, imageBytes, alphaOffset,
      alphaBytes, icc, exifIfd, colorSpace;
  for (uint32_t i = 0; i < entryCount; ++i) {
    const uint8_t* e = entries.data() + size_t{i} * 12;
    Entry* slot = nullptr;
    switch (Le16(e)) {
      case kPixelFormat:
        slot = &pixelFormat;
        break;
      case kTransformation:
        slot = &transformation;
        break;
      case kImageWidth:
        slot = &width;
        break;
      case kImageHeight:
        slot = &height;
        break;
      case kWidthResolution:
        slot = &dpiX;
        break;
      case kHeightResolution:
        slot = &dpiY;
        break;
      case kImageOffset:
        slot = &imageOffset;
        break;
      case kImageByteCount:
        slot = &imageBytes;
        break;
      case kAlphaOffset:
        slot = &alphaOffset;
        break;
      case kAlphaByteCount:
        slot = &alphaBytes;
        break;
      case kIccProfile:
        slot = &icc;
        break;
      case kExifIfd:
        slot = &exifIfd;
        break;
      case kColorSpace:
        slot = &colorSpace;
        break;
      default:
        continue;
    }
    *slot = Entry{Le16(e + 2), Le32(e + 4), Le32(e + 8), true};
  }

  JxrContainer c;
  if (!pixelFormat.present || pixelFormat.type != kByte || pixelFormat.count != 16)
    return WINCODEC_ERR_BADHEADER;
  uint8_t guidBytes[16];
  if (HRESULT hr = reader.Read(pixelFormat.value, guidBytes, 16); FAILED(hr)) return hr;
  c.storedFormat = GuidOf(guidBytes);
  const GUID* decoded = DecodedJxrFormat(c.storedFormat);
  if (!decoded) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  c.pixelFormat = *decoded;

  uint32_t orientation = 0;
  if (transformation.present && (!IntegerOf(transformation, &orientation) || orientation > 7))
    return WINCODEC_ERR_BADHEADER;
  c.orientation = static_cast<uint8_t>(orientation);

  uint32_t offset = 0, byteCount = 0;
  if (!IntegerOf(imageOffset, &offset) || !IntegerOf(imageBytes, &byteCount) || byteCount == 0 ||
      !reader.Contains(offset, byteCount))
    return WINCODEC_ERR_BADHEADER;
  if (HRESULT hr = ReadImageHeader(reader, offset, &c); FAILED(hr)) return hr;
  uint32_t containerWidth = 0, containerHeight = 0;
  if ((width.present && (!IntegerOf(width, &containerWidth) || containerWidth != c.storedWidth)) ||
      (height.present && (!IntegerOf(height, &containerHeight) || containerHeight != c.storedHeight)))
    return WINCODEC_ERR_BADHEADER;

  if (alphaOffset.present) {
    uint32_t start = 0, count = 0;
    if (!IntegerOf(alphaOffset, &start) || !IntegerOf(alphaBytes, &count)) return WINCODEC_ERR_BADHEADER;
    // libjxr writes the end offset where the byte count belongs; take either.
    const bool asCount = count > 0 && reader.Contains(start, count);
    const bool asEnd = count > start && count <= size;
    if (!asCount && !asEnd) return WINCODEC_ERR_BADHEADER;
    c.planarAlpha = true;
  }

  c.dpiX = ResolutionOf(dpiX);
  c.dpiY = ResolutionOf(dpiY);
  // A profile that does not fit is dropped; the pixels are still good.
  if (icc.present && (icc.type == kUndefined || icc.type == kByte) && icc.count > 4 &&
      icc.count <= kMaxIccProfile && reader.Contains(icc.value, icc.count)) {
    c.iccProfile.resize(icc.count);
    if (FAILED(reader.Read(icc.value, c.iccProfile.data(), icc.count))) c.iccProfile.clear();
  }

  uint32_t exifOffset = 0;
  if (!IntegerOf(colorSpace, &c.exifColorSpace) && IntegerOf(exifIfd, &exifOffset))
    c.exifColorSpace = ExifColorSpaceAt(reader, exifOffset);

  if (HRESULT hr = CheckImageSize(c.Width(), c.Height()); FAILED(hr)) return hr;
  *container = std::move(c);
  return S_OK;
}

}  // namespace vexmora::jxr
