// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// OpenEXR files the library wrote, then damaged in their chunks: a chunk
// whose size is not what its rows need, or whose data does not expand to
// exactly that, fails the file instead of decoding to stale or mixed rows.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/codecs/exr/exr_codec.h"
#include "tests/imaging/codecs/exr/exr_fixtures.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

uint32_t Le32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

void PutLe(std::vector<uint8_t>* bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A file as its header, then its chunks' coordinates (y, or the four of a
// tile) and data, in the order of its table of offsets; written back with
// a table that matches, as a writer of damaged data would.
struct ChunkedFile {
  std::vector<uint8_t> header;  // up to and with the empty name that ends it
  std::vector<std::vector<uint8_t>> coordinates;
  std::vector<std::vector<uint8_t>> data;

  ChunkedFile(const std::vector<uint8_t>& bytes, bool tiled) {
    size_t at = 8;
    while (bytes[at] != 0) {
      const size_t typeAt = std::strlen(reinterpret_cast<const char*>(&bytes[at])) + at + 1;
      const size_t sizeAt = std::strlen(reinterpret_cast<const char*>(&bytes[typeAt])) + typeAt + 1;
      at = sizeAt + 4 + Le32(&bytes[sizeAt]);
    }
    const size_t table = at + 1;
    header.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(table));
    // The first chunk starts where the table ends.
    const size_t chunks = (Le32(&bytes[table]) - table) / 8;
    const size_t coords = tiled ? 16 : 4;
    for (size_t i = 0; i < chunks; ++i) {
      const uint8_t* chunk = &bytes[Le32(&bytes[table + 8 * i])];
      coordinates.emplace_back(chunk, chunk + coords);
      data.emplace_back(chunk + coords + 4, chunk + coords + 4 + Le32(chunk + coords));
    }
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes = header;
    uint64_t offset = header.size() + 8 * data.size();
    for (size_t i = 0; i < data.size(); ++i) {
      PutLe(&bytes, offset, 8);
      offset += coordinates[i].size() + 4 + data[i].size();
    }
    for (size_t i = 0; i < data.size(); ++i) {
      bytes.insert(bytes.end(), coordinates[i].begin(), coordinates[i].end());
      PutLe(&bytes, data[i].size(), 4);
      bytes.insert(bytes.end(), data[i].begin(), data[i].end());
    }
    return bytes;
  }
};

using Chunks = std::vector<std::vector<uint8_t>>;

struct DamageCase {
  const char* name;
  ExrFixture fixture;
  std::function<void(Chunks*)> damage;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

ExrFixture Fixture(Imf::Compression compression, int height, bool tiled = false) {
  ExrFixture f;
  f.compression = compression;
  f.height = height;
  f.tiled = tiled;
  return f;
}

void EmptyAll(Chunks* chunks) {
  for (std::vector<uint8_t>& chunk : *chunks) chunk.clear();
}

// The one chunk replaced by a sound zlib stream of fewer bytes than its rows need.
void ExpandsShort(Chunks* chunks) {
  ASSERT_EQ(chunks->size(), 1u);
  const std::vector<uint8_t> raw(9 * 7 * 3 * 2 - 6, 0x3c);
  std::vector<uint8_t> packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), raw.size()), Z_OK);
  packed.resize(packedSize);
  (*chunks)[0] = packed;
}

const DamageCase kDamage[] = {
    // One row a chunk, 9 x 3 halves: 54 bytes each.
    {"zero-byte-scanline-chunk.exr", Fixture(Imf::NO_COMPRESSION, 7), [](Chunks* c) { (*c)[3].clear(); }},
    {"scanline-chunk-cut-short.exr", Fixture(Imf::NO_COMPRESSION, 7), [](Chunks* c) { (*c)[3].resize(30); }},
    {"scanline-chunk-longer-than-its-rows.exr", Fixture(Imf::NO_COMPRESSION, 7),
     [](Chunks* c) { (*c)[3].resize(62); }},
    {"zip-chunks-all-empty.exr", Fixture(Imf::ZIP_COMPRESSION, 40), EmptyAll},
    {"rle-chunks-all-empty.exr", Fixture(Imf::RLE_COMPRESSION, 7), EmptyAll},
    {"piz-chunks-all-empty.exr", Fixture(Imf::PIZ_COMPRESSION, 40), EmptyAll},
    {"tiles-all-empty.exr", Fixture(Imf::ZIP_COMPRESSION, 7, true), EmptyAll},
    {"zero-byte-tile.exr", Fixture(Imf::NO_COMPRESSION, 7, true), [](Chunks* c) { (*c)[2].clear(); }},
    {"tile-cut-short.exr", Fixture(Imf::NO_COMPRESSION, 7, true), [](Chunks* c) { (*c)[2].resize(20); }},
    {"zip-chunk-expands-short.exr", Fixture(Imf::ZIP_COMPRESSION, 7), ExpandsShort},
};

class ExrDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ExrDamage, FailsTheFile) {
  const DamageCase& c = GetParam();
  std::vector<uint8_t> bytes = WriteExrFixture(c.fixture);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateExrDecoder, bytes, &frames), S_OK) << "the file before its damage";
  ChunkedFile file(bytes, c.fixture.tiled);
  ASSERT_EQ(file.Bytes(), bytes) << "the chunks as read";
  c.damage(&file.data);
  frames.clear();
  EXPECT_EQ(DecodeImages(CreateExrDecoder, file.Bytes(), &frames), WINCODEC_ERR_BADIMAGE);
}

INSTANTIATE_TEST_SUITE_P(Files, ExrDamage, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
}  // namespace vexmora::test
