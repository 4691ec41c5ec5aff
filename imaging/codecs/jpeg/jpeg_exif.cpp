// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   CIPA DC-008 (Exif 2.32), 4.5.4 and 4.6: https://www.cipa.jp/std/documents/e/DC-008-Translation-2019-E.pdf
//   TIFF 6.0, section 2 (file structure): https://www.itu.int/itudoc/itu-t/com16/tiff-fx/docs/tiff6.pdf

#include "imaging/codecs/jpeg/jpeg_exif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vexmora::jpeg {
namespace {

constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagThumbnailOffset = 513;
constexpr uint16_t kTagThumbnailLength = 514;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kUnitInch = 2;
constexpr uint16_t kUnitCentimetre = 3;
constexpr uint16_t kCompressionJpeg = 6;
// One APP1 segment: its length field counts itself.
constexpr size_t kMaxPayload = 0xFFFF - 2;

// The TIFF structure after the EXIF header, in its byte order.
class TiffView {
 public:
  TiffView(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool Open() {
    // Eight bytes cover the byte order mark, the 42 and the offset of IFD0, so ReadExif can read
    // that offset at 4 with no further check.
    if (size_ < 8) return false;
    if (data_[0] == 'I' && data_[1] == 'I') {
      bigEndian_ = false;
    } else if (data_[0] == 'M' && data_[1] == 'M') {
      bigEndian_ = true;
    } else {
      return false;
    }
    return U16(2) == 42;
  }

  // Subtracting rather than adding keeps a huge offset or length from wrapping round. With size
  // 20, offset 16 and 8 bytes wanted, 8 <= 4 fails.
  bool Has(size_t offset, size_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
  uint16_t U16(size_t at) const {
    return bigEndian_ ? uint16_t(data_[at] << 8 | data_[at + 1]) : uint16_t(data_[at + 1] << 8 | data_[at]);
  }
  uint32_t U32(size_t at) const {
    return bigEndian_ ? uint32_t(U16(at)) << 16 | U16(at + 2) : uint32_t(U16(at + 2)) << 16 | U16(at);
  }
  const BYTE* data() const { return data_; }

 private:
  const BYTE* data_;
  size_t size_;
  bool bigEndian_ = false;
};

// What one IFD yields. Zero means absent or unusable, except that the unit starts as inches, which
// is TIFF's default when the tag is missing.
struct IfdValues {
  double xResolution = 0;
  double yResolution = 0;
  uint16_t unit = kUnitInch;
  uint16_t compression = 0;
  uint32_t thumbnailOffset = 0;
  uint32_t thumbnailLength = 0;
  uint32_t next = 0;
};

double Rational(const TiffView& tiff, uint32_t offset) {
  // The value is eight bytes stored elsewhere in the structure, numerator first. An offset out of
  // range or a zero denominator gives 0, which ToDpi also turns into 0.
  if (!tiff.Has(offset, 8)) return 0;
  const uint32_t denominator = tiff.U32(offset + 4);
  return denominator ? double(tiff.U32(offset)) / denominator : 0;
}

// Reads the tags we use from the IFD at offset; false when it does not fit.
bool ReadIfd(const TiffView& tiff, uint32_t offset, IfdValues* v) {
  if (!tiff.Has(offset, 2)) return false;
  const uint16_t count = tiff.U16(offset);
  // The 12-byte entries and the 4-byte link after them are checked together, so the loop and the
  // read of next need no checks of their own.
  if (!tiff.Has(offset + 2, size_t{count} * 12 + 4)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = offset + 2 + size_t{i} * 12;
    const uint16_t tag = tiff.U16(entry);
    const uint16_t type = tiff.U16(entry + 2);
    const size_t value = entry + 8;
    // A SHORT fills only the first two bytes of the value field, so its width matters: big-endian
    // 00 02 00 00 is 2 as a SHORT but 131072 as a LONG. Other types count as 0.
    const uint32_t number = type == kTypeShort ? tiff.U16(value) : type == kTypeLong ? tiff.U32(value) : 0;
    switch (tag) {
      case kTagXResolution:
        if (type == kTypeRational) v->xResolution = Rational(tiff, tiff.U32(value));
        break;
      case kTagYResolution:
        if (type == kTypeRational) v->yResolution = Rational(tiff, tiff.U32(value));
        break;
      case kTagResolutionUnit:
        v->unit = static_cast<uint16_t>(number);
        break;
      case kTagCompression:
        v->compression = static_cast<uint16_t>(number);
        break;
      case kTagThumbnailOffset:
        v->thumbnailOffset = number;
        break;
      case kTagThumbnailLength:
        v->thumbnailLength = number;
        break;
      default:
        break;
    }
  }
  v->next = tiff.U32(offset + 2 + size_t{count} * 12);
  return true;
}

double ToDpi(double value, uint16_t unit) {
  // Written as a negation so that NaN is refused along with zero and negatives.
  if (!(value > 0) || !std::isfinite(value)) return 0;
  if (unit == kUnitInch) return value;
  // 118.11 dots per centimetre come to about 300 dpi.
  if (unit == kUnitCentimetre) return value * 2.54;
  return 0;
}

// Resolution as a rational in hundredths of a dot per inch.
uint32_t Hundredths(double dpi) {
  const double v = std::round(dpi * 100);
  // Values that round to zero, overflow 32 bits or are NaN become 9600, that is 96 dpi.
  return v >= 1 && v <= UINT32_MAX ? uint32_t(v) : 9600;
}

}  // namespace

// Returns true once IFD0 is readable; a missing or damaged thumbnail merely leaves its facts
// unset. The thumbnail pointer refers into payload, so it is valid only as long as that buffer.
bool ReadExif(const BYTE* payload, size_t size, ExifFacts* facts) {
  *facts = ExifFacts{};
  if (size < sizeof kExifHeader || std::memcmp(payload, kExifHeader, sizeof kExifHeader) != 0) return false;
  TiffView tiff(payload + sizeof kExifHeader, size - sizeof kExifHeader);
  if (!tiff.Open()) return false;
  IfdValues main;
  if (!ReadIfd(tiff, tiff.U32(4), &main)) return false;
  facts->dpiX = ToDpi(main.xResolution, main.unit);
  facts->dpiY = ToDpi(main.yResolution, main.unit);
  IfdValues thumbnail;
  // IFD1 is read once and its own link is not followed, so a looping chain does no harm. An absent
  // compression tag is accepted, as the FF D8 test decides; the minimum length of 2 makes those
  // two bytes readable.
  if (main.next && ReadIfd(tiff, main.next, &thumbnail) && thumbnail.compression != 1 &&
      thumbnail.thumbnailLength >= 2 && tiff.Has(thumbnail.thumbnailOffset, thumbnail.thumbnailLength) &&
      tiff.data()[thumbnail.thumbnailOffset] == 0xFF && tiff.data()[thumbnail.thumbnailOffset + 1] == 0xD8) {
    facts->thumbnail = tiff.data() + thumbnail.thumbnailOffset;
    facts->thumbnailSize = thumbnail.thumbnailLength;
  }
  return true;
}

// Empty means either nothing to store or a failure, such as too much data for one segment, so
// callers must tell them apart. JpegFrameEncode does so by testing its tree, after retrying with
// less; CompressThumbnail passes an empty tree to learn whether a thumbnail fits alone.
std::vector<BYTE> BuildExif(const ExifTree& tree, const BYTE* jpeg, size_t size, double dpiX, double dpiY) {
  if (tree.empty() && !jpeg) return {};
  // Low byte first, to match the II header: 96 dpi is 9600 over 100, stored as 80 25 00 00, then
  // 64 00 00 00.
  const auto rational = [](uint16_t tag, double dpi) {
    const uint32_t v = Hundredths(dpi);
    return ExifEntry{
        tag, kTypeRational, 1, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24), 100, 0, 0, 0}};
  };
  const ExifEntry inch{kTagResolutionUnit, kTypeShort, 1, {kUnitInch, 0}};
  // IFD0 states the image's resolution, as the JFIF segment does.
  ExifIfd primary = tree.primary;
  primary.Set(rational(kTagXResolution, dpiX));
  primary.Set(rational(kTagYResolution, dpiY));
  primary.Set(inch);

  // Little-endian mark, 42, and 8 as the offset of IFD0, which therefore has to be appended next.
  std::vector<BYTE> tiff{'I', 'I', 42, 0, 8, 0, 0, 0};
  if (FAILED(AppendIfd(tiff, 0, primary, PrimarySubIfds(tree)))) return {};
  if (jpeg) {
    // IFD1 describes the thumbnail, whose bytes follow it; its offset is
    // patched once they have a place.
    const size_t nextSlot = 8 + 2 + size_t{uint16_t(tiff[8] | tiff[9] << 8)} * 12;
    ExifIfd thumbnail;
    thumbnail.Set(ExifEntry{kTagCompression, kTypeShort, 1, {kCompressionJpeg, 0}});
    thumbnail.Set(rational(kTagXResolution, dpiX));
    thumbnail.Set(rational(kTagYResolution, dpiY));
    thumbnail.Set(inch);
    thumbnail.Set(ExifEntry{kTagThumbnailOffset, kTypeLong, 1, {0, 0, 0, 0}});
    // The clamp only keeps the field in range; anything that large is refused by the size check at
    // the end.
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    thumbnail.Set(ExifEntry{kTagThumbnailLength,
                            kTypeLong,
                            1,
                            {BYTE(length), BYTE(length >> 8), BYTE(length >> 16), BYTE(length >> 24)}});
    // TIFF wants an IFD on an even offset, so the padding must come before ifd1 is taken.
    if (tiff.size() & 1) tiff.push_back(0);
    const size_t ifd1 = tiff.size();
    for (int i = 0; i < 4; ++i) tiff[nextSlot + i] = BYTE(ifd1 >> (8 * i));
    if (FAILED(AppendIfd(tiff, 0, thumbnail, {}))) return {};
    // Four entries precede this one and its value starts 8 bytes in, so an IFD at 200 has the slot
    // at 258. Adding a tag below 513 would shift it.
    const size_t offsetSlot = ifd1 + 2 + 4 * 12 + 8;  // the fifth entry, by tag order
    const size_t at = tiff.size();
    for (int i = 0; i < 4; ++i) tiff[offsetSlot + i] = BYTE(at >> (8 * i));
    tiff.insert(tiff.end(), jpeg, jpeg + size);
  }
  if (tiff.size() > kMaxPayload - sizeof kExifHeader) return {};
  std::vector<BYTE> out(kExifHeader, kExifHeader + sizeof kExifHeader);
  out.insert(out.end(), tiff.begin(), tiff.end());
  return out;
}

}  // namespace vexmora::jpeg
