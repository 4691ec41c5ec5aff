// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Hand-made little TIFF files for the cases no writer produces on purpose.
#pragma once

#include <cstdint>
#include <vector>

namespace vexmora::test {

struct TiffEntry {
  uint16_t tag;
  uint16_t type;  // 3 SHORT, 4 LONG, 5 RATIONAL (values in numerator, denominator pairs)
  std::vector<uint32_t> values;
};

inline TiffEntry Short(uint16_t tag, std::vector<uint32_t> values) { return {tag, 3, std::move(values)}; }
inline TiffEntry Long(uint16_t tag, std::vector<uint32_t> values) { return {tag, 4, std::move(values)}; }
inline TiffEntry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  return {tag, 5, {numerator, denominator}};
}

// A little-endian TIFF: header, one IFD with the entries, then the blocks
// (strips, or tiles when tiled) in order. The offsets tag of the blocks is
// added; so is their byte-count tag, unless the entries hold one.
std::vector<uint8_t> BuildTiff(std::vector<TiffEntry> entries,
                               const std::vector<std::vector<uint8_t>>& blocks, bool tiled = false);

// The entries of a width x height image of one strip, uncompressed.
std::vector<TiffEntry> BasicEntries(uint32_t width, uint32_t height, uint32_t bitsPerSample, uint32_t samples,
                                    uint32_t photometric);

}  // namespace vexmora::test
