// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/exif_orientation.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "imaging/codec_kit/exif_tree.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// A TIFF structure whose 0th IFD holds entries of (tag, type, count, value)
// after one of another tag, in either byte order.
std::vector<BYTE> Block(bool big, std::vector<std::array<uint32_t, 4>> entries, uint32_t ifd = 8) {
  std::vector<BYTE> out;
  const auto u16 = [&](uint32_t v) {
    big ? out.insert(out.end(), {BYTE(v >> 8), BYTE(v)}) : out.insert(out.end(), {BYTE(v), BYTE(v >> 8)});
  };
  // The comma expressions run left to right, so the high half is written first in big-endian order
  // and the low half first otherwise.
  const auto u32 = [&](uint32_t v) { big ? (u16(v >> 16), u16(v)) : (u16(v), u16(v >> 16)); };
  out.insert(out.end(), big ? std::initializer_list<BYTE>{'M', 'M'} : std::initializer_list<BYTE>{'I', 'I'});
  // 42 is the number that marks a TIFF header, after the two byte-order letters.
  u16(42);
  u32(ifd);
  // Pads with zeros up to the directory. With ifd 20 that adds 12 bytes after the 8-byte header;
  // with 8 it adds none.
  out.resize(ifd, 0);
  u16(static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(e[2]);
    // Type 3 is a SHORT, which sits in the first two bytes of the four-byte field. Writing it as
    // 32 bits would put a big-endian value in the last two.
    if (e[1] == 3) {
      u16(e[3]);
      u16(0);
    } else {
      u32(e[3]);
    }
  }
  u32(0);
  return out;
}

struct Case {
  const char* name;
  std::vector<BYTE> block;
  UINT orientation;
};

TEST(ExifOrientation, ReadsTheTagOnlyWhereTheBlockHoldsItWhole) {
  const std::array<uint32_t, 4> make{271, 2, 4, 0};
  std::vector<BYTE> truncated = Block(true, {make, {274, 3, 1, 6}});
  // Removes the 4-byte next-directory offset and the 4-byte value of the second entry. The block
  // shrinks from 38 to 30 bytes while its count still promises two entries.
  truncated.resize(truncated.size() - 8);
  std::vector<BYTE> countTooLarge = Block(false, {{274, 3, 1, 3}});
  // Byte 8 is the low byte of the little-endian entry count, so the count changes from 1 to 255.
  countTooLarge[8] = 0xFF;
  std::vector<BYTE> notTiff = Block(false, {{274, 3, 1, 3}});
  // Byte 2 is the low byte of the 42 in the header.
  notTiff[2] = 43;
  // The result is 0 whenever no usable orientation is found. The offset 0xFFFFFFF0 lies so near
  // the 32-bit limit that adding 16 to it would wrap to 0, which would defeat a bounds check done
  // in 32 bits.
  const Case cases[] = {
      {"big-endian", Block(true, {make, {274, 3, 1, 6}}), 6},
      {"little-endian", Block(false, {make, {274, 3, 1, 8}}), 8},
      {"IFD further on", Block(false, {{274, 3, 1, 5}}, 20), 5},
      {"no orientation", Block(true, {make}), 0},
      {"value 0", Block(true, {{274, 3, 1, 0}}), 0},
      {"value 9", Block(true, {{274, 3, 1, 9}}), 0},
      {"a LONG", Block(true, {{274, 4, 1, 6}}), 0},
      {"two values", Block(true, {{274, 3, 2, 6}}), 0},
      {"entry cut off", truncated, 0},
      {"more entries than bytes", countTooLarge, 0},
      {"IFD past the end", {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 0, 1}, 0},
      {"not TIFF", notTiff, 0},
      {"too short", {'M', 'M', 0, 42}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadExifOrientation(c.block.data(), c.block.size()), c.orientation) << c.name;
  }
  EXPECT_EQ(ReadExifOrientation(nullptr, 0), 0u);
}

// What the metadata writer states is what the decoders read back.
TEST(ExifOrientation, ReadsWhatTheExifWriterStates) {
  // Covers the whole valid range, 1 to 8.
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    ExifTree tree;
    tree.SetOrientation(orientation);
    const std::vector<BYTE> block = WriteExifBlock(tree);
    EXPECT_EQ(ReadExifOrientation(block.data(), block.size()), orientation);
  }
}

}  // namespace
}  // namespace vexmora::test
