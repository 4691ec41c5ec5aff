// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/avif/avif_boxes.h"

#include <cstring>
#include <string_view>

namespace vexmora::avif {
namespace {

using Bytes = std::vector<uint8_t>;

uint64_t ReadBig(const Bytes& b, size_t at, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v = v << 8 | b[at + i];
  return v;
}

void WriteBig(Bytes* b, size_t at, size_t size, uint64_t v) {
  for (size_t i = 0; i < size; ++i) (*b)[at + size - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// A box of 32-bit size within [begin, end): its start, its body, its end.
struct Box {
  size_t start = 0;
  size_t body = 0;
  size_t end = 0;
};

// The first box of the type among the boxes from begin to end.
std::optional<Box> FindBox(const Bytes& b, size_t begin, size_t end, std::string_view type) {
  for (size_t at = begin; at + 8 <= end;) {
    uint64_t size = ReadBig(b, at, 4);
    size_t header = 8;
    if (size == 1) {
      if (at + 16 > end) return std::nullopt;
      size = ReadBig(b, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) return std::nullopt;
    if (std::memcmp(&b[at + 4], type.data(), 4) == 0) {
      if (header != 8) return std::nullopt;  // none of the boxes we change is that large
      return Box{at, at + 8, at + static_cast<size_t>(size)};
    }
    at += static_cast<size_t>(size);
  }
  return std::nullopt;
}

// The boxes of meta that the property touches; bodies of full boxes start
// after their version and flags.
struct MetaLayout {
  Box meta, pitm, iloc, iprp, ipco, ipma;
  uint32_t primary = 0;
};

std::optional<MetaLayout> FindLayout(const Bytes& b) {
  MetaLayout m;
  const auto meta = FindBox(b, 0, b.size(), "meta");
  if (!meta || meta->end - meta->body < 4) return std::nullopt;
  m.meta = *meta;
  const size_t children = meta->body + 4;
  const auto pitm = FindBox(b, children, meta->end, "pitm");
  const auto iloc = FindBox(b, children, meta->end, "iloc");
  const auto iprp = FindBox(b, children, meta->end, "iprp");
  if (!pitm || !iloc || !iprp) return std::nullopt;
  const auto ipco = FindBox(b, iprp->body, iprp->end, "ipco");
  const auto ipma = FindBox(b, iprp->body, iprp->end, "ipma");
  if (!ipco || !ipma || ipco->end > ipma->start || iloc->end > ipco->start) return std::nullopt;
  m.pitm = *pitm, m.iloc = *iloc, m.iprp = *iprp, m.ipco = *ipco, m.ipma = *ipma;
  const size_t idSize = b[pitm->body] == 0 ? 2 : 4;
  if (pitm->end - pitm->body < 4 + idSize) return std::nullopt;
  m.primary = static_cast<uint32_t>(ReadBig(b, pitm->body + 4, idSize));
  return m;
}

// The number of ipco's properties.
size_t PropertyCount(const Bytes& b, const Box& ipco) {
  size_t count = 0;
  for (size_t at = ipco.body; at + 8 <= ipco.end; ++count) {
    const uint64_t size = ReadBig(b, at, 4);
    if (size < 8 || size > ipco.end - at) break;
    at += static_cast<size_t>(size);
  }
  return count;
}

// Where the primary item's entry of ipma holds its association count, and
// the size of an association; nullopt when it has none.
struct Association {
  size_t countAt = 0;
  size_t end = 0;  // past its last association
  size_t size = 1;
};

std::optional<Association> FindAssociation(const Bytes& b, const Box& ipma, uint32_t item) {
  if (ipma.end - ipma.body < 8) return std::nullopt;
  const uint8_t version = b[ipma.body];
  const bool wide = (b[ipma.body + 3] & 1) != 0;
  const size_t idSize = version < 1 ? 2 : 4;
  const uint64_t entries = ReadBig(b, ipma.body + 4, 4);
  size_t at = ipma.body + 8;
  for (uint64_t e = 0; e < entries; ++e) {
    if (at + idSize + 1 > ipma.end) return std::nullopt;
    const uint64_t id = ReadBig(b, at, idSize);
    const size_t countAt = at + idSize;
    const size_t size = wide ? 2 : 1;
    const size_t end = countAt + 1 + size * b[countAt];
    if (end > ipma.end) return std::nullopt;
    if (id == item) return Association{countAt, end, size};
    at = end;
  }
  return std::nullopt;
}

// Walks iloc's items: item(method, baseAt, baseSize, base) for each, then
// extent(offsetAt, offsetSize) for each of its extents; false when iloc
// ends before what it states.
template <typename OnItem, typename OnExtent>
bool WalkLocations(const Bytes& b, const Box& iloc, OnItem&& item, OnExtent&& extent) {
  size_t at = iloc.body;
  if (iloc.end - at < 8) return false;
  const uint8_t version = b[at];
  const size_t offsetSize = b[at + 4] >> 4, lengthSize = b[at + 4] & 15;
  const size_t baseSize = b[at + 5] >> 4, indexSize = version >= 1 ? b[at + 5] & 15 : 0;
  const size_t idSize = version < 2 ? 2 : 4;
  at += 6;
  if (iloc.end - at < idSize) return false;
  const uint64_t items = ReadBig(b, at, idSize);
  at += idSize;
  const auto fits = [&](size_t n) { return at + n <= iloc.end; };
  for (uint64_t i = 0; i < items; ++i) {
    if (!fits(idSize + (version >= 1 ? 2 : 0) + 2 + baseSize + 2)) return false;
    at += idSize;
    uint8_t method = 0;
    if (version >= 1) method = b[at + 1] & 15, at += 2;
    at += 2;  // data reference index
    const size_t baseAt = at;
    const uint64_t base = ReadBig(b, at, baseSize);
    at += baseSize;
    const uint64_t extents = ReadBig(b, at, 2);
    at += 2;
    item(method, baseAt, baseSize, base);
    for (uint64_t e = 0; e < extents; ++e) {
      if (!fits(indexSize + offsetSize + lengthSize)) return false;
      at += indexSize;
      extent(at, offsetSize);
      at += offsetSize + lengthSize;
    }
  }
  return true;
}

// Adds grow to every offset of iloc's items stored in the file (not in
// idat) at or past from.
bool MoveLocations(Bytes* file, const Box& iloc, size_t from, uint64_t grow) {
  const Bytes& b = *file;
  uint8_t method = 0;
  uint64_t base = 0;
  bool baseMoved = false;
  return WalkLocations(
      b, iloc,
      [&](uint8_t itemMethod, size_t baseAt, size_t baseSize, uint64_t itemBase) {
        method = itemMethod, base = itemBase, baseMoved = false;
        if (method == 0 && baseSize > 0 && base >= from) {
          WriteBig(file, baseAt, baseSize, base + grow);
          baseMoved = true;
        }
      },
      [&](size_t offsetAt, size_t offsetSize) {
        const uint64_t offset = ReadBig(b, offsetAt, offsetSize);
        if (method == 0 && !baseMoved && offsetSize > 0 && base + offset >= from) {
          WriteBig(file, offsetAt, offsetSize, offset + grow);
        }
      });
}

}  // namespace

HRESULT AddContentLightLevel(const ContentLightLevel& level, std::vector<uint8_t>* original) {
  // Changed in a copy, so that a file found malformed halfway stays as it was.
  Bytes copy = *original;
  Bytes* file = &copy;
  const auto layout = FindLayout(*file);
  if (!layout) return WINCODEC_ERR_BADHEADER;
  const MetaLayout& m = *layout;
  const auto association = FindAssociation(*file, m.ipma, m.primary);
  const size_t index = PropertyCount(*file, m.ipco) + 1;
  if (!association || (*file)[association->countAt] == 0xFF ||
      index >= (association->size == 1 ? 0x80u : 0x8000u))
    return WINCODEC_ERR_BADHEADER;
  constexpr size_t kClliSize = 12;
  const size_t grow = kClliSize + association->size;
  if (!MoveLocations(file, m.iloc, m.meta.end, grow)) return WINCODEC_ERR_BADHEADER;

  // Sizes and the count first, at the places they have before anything moves.
  Bytes& b = *file;
  WriteBig(file, m.meta.start, 4, (m.meta.end - m.meta.start) + grow);
  WriteBig(file, m.iprp.start, 4, (m.iprp.end - m.iprp.start) + grow);
  WriteBig(file, m.ipco.start, 4, (m.ipco.end - m.ipco.start) + kClliSize);
  WriteBig(file, m.ipma.start, 4, (m.ipma.end - m.ipma.start) + association->size);
  ++b[association->countAt];
  // Then the later insertion, then the earlier.
  Bytes link(association->size);
  WriteBig(&link, 0, association->size, index);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(association->end), link.begin(), link.end());
  Bytes clli(kClliSize);
  WriteBig(&clli, 0, 4, kClliSize);
  std::memcpy(&clli[4], "clli", 4);
  WriteBig(&clli, 8, 2, level.maxCll);
  WriteBig(&clli, 10, 2, level.maxFall);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(m.ipco.end), clli.begin(), clli.end());
  original->swap(copy);
  return S_OK;
}

std::optional<ContentLightLevel> FindContentLightLevel(const std::vector<uint8_t>& file) {
  const auto layout = FindLayout(file);
  if (!layout) return std::nullopt;
  const auto association = FindAssociation(file, layout->ipma, layout->primary);
  if (!association) return std::nullopt;
  for (size_t at = association->countAt + 1; at < association->end; at += association->size) {
    const uint64_t mask = association->size == 1 ? 0x7F : 0x7FFF;
    const uint64_t index = ReadBig(file, at, association->size) & mask;
    // The index-th property of ipco, counted from 1.
    size_t box = layout->ipco.body;
    for (uint64_t i = 1; i < index && box + 8 <= layout->ipco.end; ++i) {
      const uint64_t size = ReadBig(file, box, 4);
      if (size < 8 || size > layout->ipco.end - box) return std::nullopt;
      box += static_cast<size_t>(size);
    }
    if (index == 0 || box + 12 > layout->ipco.end || ReadBig(file, box, 4) != 12 ||
        std::memcmp(&file[box + 4], "clli", 4) != 0)
      continue;
    return ContentLightLevel{static_cast<uint16_t>(ReadBig(file, box + 8, 2)),
                             static_cast<uint16_t>(ReadBig(file, box + 10, 2))};
  }
  return std::nullopt;
}

ItemLocationCount CountItemLocations(const std::vector<uint8_t>& file) {
  ItemLocationCount count;
  const auto meta = FindBox(file, 0, file.size(), "meta");
  if (!meta || meta->end - meta->body < 4) return count;
  const auto iloc = FindBox(file, meta->body + 4, meta->end, "iloc");
  if (!iloc) return count;
  // Counted as far as iloc holds them, as a reader walking it would.
  WalkLocations(
      file, *iloc, [&](uint8_t, size_t, size_t, uint64_t) { ++count.items; },
      [&](size_t, size_t) { ++count.extents; });
  return count;
}

}  // namespace vexmora::avif
