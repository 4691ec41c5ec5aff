// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jpeg/jpeg_segments.h"

#include <cstdint>

namespace vexmora::jpeg {
namespace {

// Converts between raw IPTC records and the Photoshop image resource that carries them, and
// appends payloads to a buffer as JPEG marker segments. IptcFromPhotoshop undoes PhotoshopIptc for
// non-empty records. What PhotoshopIptc returns already starts with kPhotoshopHeader, so it must
// not be given that header again when it goes through AppendSegment.
constexpr uint16_t kIptcResource = 0x0404;
constexpr size_t kMaxSegment = 0xFFFF - 2;

uint32_t Be32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::vector<BYTE> IptcFromPhotoshop(std::span<const BYTE> payload) {
  if (payload.size() < kPhotoshopHeader.size() ||
      std::string_view(reinterpret_cast<const char*>(payload.data()), kPhotoshopHeader.size()) !=
          kPhotoshopHeader) {
    return {};
  }
  size_t at = kPhotoshopHeader.size();
  // "8BIM", the resource ID, a Pascal name padded to even, the size, the data padded to even.
  while (at + 8 <= payload.size()) {
    const BYTE* r = payload.data() + at;
    if (r[0] != '8' || r[1] != 'B' || r[2] != 'I' || r[3] != 'M') return {};
    const uint16_t id = uint16_t(r[4] << 8 | r[5]);
    // The length byte counts towards the padding: an empty name takes 1, padded to 2, while a
    // three-letter name takes 4 and needs none.
    size_t name = 1 + size_t{r[6]};
    name += name & 1;
    if (at + 6 + name + 4 > payload.size()) return {};
    const size_t size = Be32(r + 6 + name);
    const size_t data = at + 6 + name + 4;
    // The check above keeps data within the payload, so this subtraction cannot wrap, as adding an
    // untrusted size to data could.
    if (size > payload.size() - data) return {};
    if (id == kIptcResource) return std::vector<BYTE>(payload.begin() + data, payload.begin() + data + size);
    at = data + size + (size & 1);
  }
  return {};
}

std::vector<BYTE> PhotoshopIptc(std::span<const BYTE> records) {
  if (records.empty()) return {};
  std::vector<BYTE> out(kPhotoshopHeader.begin(), kPhotoshopHeader.end());
  const size_t size = records.size();
  // The two zeros after the ID are the empty name: its length and its pad byte.
  out.insert(out.end(), {'8', 'B', 'I', 'M', BYTE(kIptcResource >> 8), BYTE(kIptcResource), 0, 0,
                         BYTE(size >> 24), BYTE(size >> 16), BYTE(size >> 8), BYTE(size)});
  out.insert(out.end(), records.begin(), records.end());
  if (size & 1) out.push_back(0);
  return out;
}

HRESULT AppendSegment(std::vector<BYTE>* out, int marker, std::string_view header,
                      std::span<const BYTE> payload) {
  if (payload.empty()) return S_OK;
  const size_t length = 2 + header.size() + payload.size();
  // The length field has 16 bits and counts its own two bytes, so header and payload may take
  // 65533 together.
  if (length > kMaxSegment + 2) return WINCODEC_ERR_TOOMUCHMETADATA;
  out->insert(out->end(), {0xFF, BYTE(marker), BYTE(length >> 8), BYTE(length)});
  out->insert(out->end(), header.begin(), header.end());
  out->insert(out->end(), payload.begin(), payload.end());
  return S_OK;
}

}  // namespace vexmora::jpeg
