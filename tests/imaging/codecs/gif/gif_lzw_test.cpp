// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// GIF's LZW through the decoder, from streams a plain encoder (below) makes:
// every code size the format allows, and a code table that fills up, with a
// clear code then or without one (the table then stays as it is), which
// giflib's own reader refuses.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "imaging/codecs/gif/gif_codec.h"
#include "tests/support/codec_harness.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void Put(int code, int width) {
    bits_ |= static_cast<uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  Bytes Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    return bytes_;
  }

 private:
  Bytes bytes_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// Codes least significant bit first; a code is one bit wider once the
// table holds an entry it could not name; at 4096 entries the table is
// cleared, or kept as it is.
Bytes LzwEncode(const Bytes& indices, int minimumCodeSize, bool clearWhenFull) {
  const int clear = 1 << minimumCodeSize;
  int width = minimumCodeSize + 1;
  int next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  BitWriter out;
  out.Put(clear, width);
  int prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const int c = indices[i];
    if (const auto it = table.find({prefix, c}); it != table.end()) {
      prefix = it->second;
      continue;
    }
    out.Put(prefix, width);
    if (next < 4096) {
      table[{prefix, c}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    } else if (clearWhenFull) {
      out.Put(clear, width);
      table.clear();
      next = clear + 2;
      width = minimumCodeSize + 1;
    }
    prefix = c;
  }
  out.Put(prefix, width);
  out.Put(clear + 1, width);
  return out.Finish();
}

// One image of width x height over the whole screen, with a gray table of colours entries.
Bytes GifOf(UINT width, UINT height, int colors, int minimumCodeSize, const Bytes& data) {
  int tableBits = 1;
  while ((1 << tableBits) < colors) ++tableBits;
  Bytes gif = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               BYTE(width),
               BYTE(width >> 8),
               BYTE(height),
               BYTE(height >> 8),
               BYTE(0x80 | (tableBits - 1)),
               0,
               0};
  for (int i = 0; i < (1 << tableBits); ++i) gif.insert(gif.end(), 3, BYTE(i));
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, BYTE(width), BYTE(width >> 8), BYTE(height), BYTE(height >> 8), 0,
                         BYTE(minimumCodeSize)});
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t size = std::min<size_t>(255, data.size() - at);
    gif.push_back(BYTE(size));
    gif.insert(gif.end(), data.begin() + static_cast<ptrdiff_t>(at),
               data.begin() + static_cast<ptrdiff_t>(at + size));
  }
  gif.insert(gif.end(), {0, 0x3B});
  return gif;
}

struct LzwCase {
  const char* name;
  int minimumCodeSize;
  int colors;  // indices are noise below this
  UINT side;
  bool clearWhenFull;
};

void PrintTo(const LzwCase& c, std::ostream* os) { *os << c.name; }

class GifLzwTest : public ::testing::TestWithParam<LzwCase> {};

TEST_P(GifLzwTest, DecodesTheIndicesEncoded) {
  const LzwCase& c = GetParam();
  Bytes indices;
  uint32_t seed = 12345;
  for (UINT i = 0; i < c.side * c.side; ++i) {
    seed = seed * 1664525 + 1013904223;
    indices.push_back(static_cast<BYTE>((seed >> 16) % static_cast<uint32_t>(c.colors)));
  }
  const Bytes gif = GifOf(c.side, c.side, c.colors, c.minimumCodeSize,
                          LzwEncode(indices, c.minimumCodeSize, c.clearWhenFull));
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateGifDecoder, gif, &frames), S_OK);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].pixels == indices) << "the indices differ";
}

INSTANTIATE_TEST_SUITE_P(Streams, GifLzwTest,
                         ::testing::Values(LzwCase{"two_bit_roots", 2, 4, 40, true},
                                           LzwCase{"eight_bit_roots", 8, 256, 40, true},
                                           LzwCase{"full_table_then_clear", 4, 16, 200, true},
                                           LzwCase{"full_table_without_clear", 4, 16, 200, false},
                                           LzwCase{"code_size_eleven", 11, 16, 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
