// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/exif_orientation.h"

#include <cstdint>

#include "imaging/com/orientation.h"

namespace vexmora {
namespace {

// Finds one SHORT in a TIFF structure's first directory without building a tree: the byte order
// settles how u16 and u32 read, the header leads to IFD0, and its entries are scanned in place.
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kEntryBytes = 12;

}  // namespace

UINT ReadExifOrientation(const BYTE* tiff, size_t size) {
  if (!tiff || size < 8) return 0;
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else if (tiff[0] != 'I' || tiff[1] != 'I') {
    return 0;
  }
  const auto u16 = [&](size_t at) {
    return big ? uint16_t(tiff[at] << 8 | tiff[at + 1]) : uint16_t(tiff[at + 1] << 8 | tiff[at]);
  };
  const auto u32 = [&](size_t at) {
    return big ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
  };
  if (u16(2) != 42) return 0;
  const size_t ifd = u32(4);
  // size is at least 8 here, so the subtraction cannot wrap.
  if (ifd > size - 2) return 0;
  const size_t count = u16(ifd);
  if (count > (size - ifd - 2) / kEntryBytes) return 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * kEntryBytes;
    if (u16(entry) != kTagOrientation) continue;
    if (u16(entry + 2) != kTypeShort || u32(entry + 4) != 1) return 0;
    // A SHORT fills the first two bytes of the four-byte value field in either byte order.
    const UINT orientation = u16(entry + 8);
    return IsOrientation(orientation) ? orientation : 0;
  }
  return 0;
}

}  // namespace vexmora
