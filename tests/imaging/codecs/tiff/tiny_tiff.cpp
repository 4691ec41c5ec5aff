// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/imaging/codecs/tiff/tiny_tiff.h"

#include <algorithm>

namespace vexmora::test {
namespace {

// Assembles a small TIFF in memory as a byte vector. BuildTiff first completes and sorts the entry
// list, then works out where each part will land, and only then writes, so every offset is known
// before a byte goes out. The layout is the 8-byte header, the directory at 8, the values too long
// for their entry, then the blocks. BasicEntries supplies a starting list that a caller can change
// before passing it on.
constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> BuildTiff(std::vector<TiffEntry> entries,
                               const std::vector<std::vector<uint8_t>>& blocks, bool tiled) {
  const uint16_t offsetsTag = tiled ? kTileOffsets : kStripOffsets;
  const uint16_t countsTag = tiled ? kTileByteCounts : kStripByteCounts;
  // A byte-count entry from the caller is kept as it is, so a file can state sizes that differ
  // from its real blocks.
  if (std::none_of(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag == countsTag; })) {
    std::vector<uint32_t> counts;
    for (const auto& block : blocks) counts.push_back(static_cast<uint32_t>(block.size()));
    entries.push_back(Long(countsTag, counts));
  }
  // Zeros hold one place per block: the size of this entry has to be known before the real offsets
  // can be computed.
  entries.push_back(Long(offsetsTag, std::vector<uint32_t>(blocks.size(), 0)));
  std::sort(entries.begin(), entries.end(),
            [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });

  // Seven basic entries and the two added here give 2 + 12 * 9 + 4 = 114, so long values start at
  // 122.
  const size_t ifdSize = 2 + 12 * entries.size() + 4;
  size_t extraSize = 0;
  for (const auto& e : entries) {
    // This must agree with the test in the writing loop below, or the block offsets would be
    // wrong.
    const size_t bytes = e.values.size() * (e.type == 3 ? 2 : 4);
    if (bytes > 4) extraSize += bytes;
  }
  size_t blocksAt = 8 + ifdSize + extraSize;
  for (auto& e : entries) {
    if (e.tag != offsetsTag) continue;
    for (size_t i = 0; i < blocks.size(); ++i) {
      e.values[i] = static_cast<uint32_t>(blocksAt);
      blocksAt += blocks[i].size();
    }
  }

  std::vector<uint8_t> out(8 + ifdSize + extraSize, 0);
  out[0] = out[1] = 'I';
  Put16(out, 2, 42);
  Put32(out, 4, 8);
  Put16(out, 8, static_cast<uint32_t>(entries.size()));
  size_t extraAt = 8 + ifdSize;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TiffEntry& e = entries[i];
    const size_t at = 10 + 12 * i;
    const size_t width = e.type == 3 ? 2 : 4;
    Put16(out, at, e.tag);
    Put16(out, at + 2, e.type);
    // A RATIONAL counts pairs, though each half takes a place of its own in values.
    Put32(out, at + 4, static_cast<uint32_t>(e.type == 5 ? e.values.size() / 2 : e.values.size()));
    size_t valuesAt = at + 8;
    if (e.values.size() * width > 4) {
      Put32(out, at + 8, static_cast<uint32_t>(extraAt));
      valuesAt = extraAt;
      extraAt += e.values.size() * width;
    }
    for (size_t v = 0; v < e.values.size(); ++v) {
      if (width == 2) {
        Put16(out, valuesAt + 2 * v, e.values[v]);
      } else {
        Put32(out, valuesAt + 4 * v, e.values[v]);
      }
    }
  }
  for (const auto& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::vector<TiffEntry> BasicEntries(uint32_t width, uint32_t height, uint32_t bitsPerSample, uint32_t samples,
                                    uint32_t photometric) {
  return {Long(256, {width}),
          Long(257, {height}),
          Short(258, std::vector<uint32_t>(samples, bitsPerSample)),
          Short(259, {1}),
          Short(262, {photometric}),
          Short(277, {samples}),
          Long(278, {height})};
}

}  // namespace vexmora::test
