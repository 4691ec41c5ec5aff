// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Each header guard, tripped by one small generated file named for its fault.
#include <gtest/gtest.h>

#include <functional>

#include "imaging/codecs/bmp/bmp_codec.h"
#include "tests/imaging/codecs/bmp/bmp_bytes.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// One fault applied to a small well-formed file. The lie changes the fields before the file is
// built, while keepBytes and pixelOffset alter the finished bytes, so they can produce files that
// the builder would not lay out itself.
struct GuardCase {
  const char* name;
  std::function<void(BmpFields*)> lie;
  HRESULT expected;
  size_t keepBytes = 0;      // nonzero: the file cut to this many bytes
  uint32_t pixelOffset = 0;  // nonzero: written over the file header's offset
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class BmpGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(BmpGuard, RefusesWithItsCode) {
  const GuardCase& c = GetParam();
  // Every case starts from 4x2 pixels at 8 bits with 4 palette entries: 14 + 40 + 16 + 8 = 78
  // bytes.
  BmpFields fields = Indexed8(4, 2);
  if (c.lie) c.lie(&fields);
  std::vector<uint8_t> bytes = BuildBmp(fields);
  if (c.keepBytes) bytes.resize(c.keepBytes);
  // The pixel offset is a little-endian 32-bit field at bytes 10 to 13, so 1 << 30 is written as
  // 0, 0, 0, 0x40. The condition skips the loop when the case sets no offset.
  for (int i = 0; c.pixelOffset && i < 4; ++i) bytes[10 + i] = static_cast<uint8_t>(c.pixelOffset >> (8 * i));
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateBmpDecoder, bytes, &frames), c.expected);
}

// The first three rows cut the file at different depths: 1 byte leaves half the signature, 30 ends
// inside the 40-byte info header, and 77 is one byte short of the last pixel. Each depth has its
// own error code.
const GuardCase kGuards[] = {
    {"not-bmp.bmp", nullptr, WINCODEC_ERR_UNKNOWNIMAGEFORMAT, 1},
    {"truncated-header.bmp", nullptr, WINCODEC_ERR_BADHEADER, 30},
    {"truncated-pixels.bmp", nullptr, WINCODEC_ERR_BADIMAGE, 14 + 40 + 16 + 7},
    {"header-size-66.bmp", [](BmpFields* f) { f->headerSize = 66; }, WINCODEC_ERR_BADHEADER},
    {"zero-width.bmp", [](BmpFields* f) { f->width = 0; }, WINCODEC_ERR_BADHEADER},
    {"negative-width.bmp", [](BmpFields* f) { f->width = -4; }, WINCODEC_ERR_BADHEADER},
    {"zero-height.bmp", [](BmpFields* f) { f->height = 0; }, WINCODEC_ERR_BADHEADER},
    {"most-negative-height.bmp", [](BmpFields* f) { f->height = INT32_MIN; }, WINCODEC_ERR_BADHEADER},
    {"huge-width.bmp", [](BmpFields* f) { f->width = (1 << 20) + 1; }, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"huge-area.bmp",
     [](BmpFields* f) {
       f->width = 1 << 20;
       // The product is 2^33, which would wrap to 0 in 32 bits, so the area has to be computed in
       // a wider type for this case to be refused.
       f->height = 1 << 13;  // 8 Gi pixels: past the pixel limit, each side within its own
     },
     WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
    {"huge-rows-small-file.bmp", [](BmpFields* f) { f->height = 100000; }, WINCODEC_ERR_BADIMAGE},
    {"bit-count-3.bmp", [](BmpFields* f) { f->bitCount = 3; }, WINCODEC_ERR_BADHEADER},
    {"bit-count-30000.bmp", [](BmpFields* f) { f->bitCount = 30000; }, WINCODEC_ERR_BADHEADER},
    {"unknown-compression.bmp", [](BmpFields* f) { f->compression = 9; }, WINCODEC_ERR_BADHEADER},
    {"rle8-at-4-bits.bmp",
     [](BmpFields* f) {
       // Compression 1 is RLE8, which goes only with 8-bit pixels.
       f->compression = 1;
       f->bitCount = 4;
     },
     WINCODEC_ERR_BADHEADER},
    {"bitfields-at-8-bits.bmp", [](BmpFields* f) { f->compression = 3; }, WINCODEC_ERR_BADHEADER},
    {"embedded-jpeg.bmp", [](BmpFields* f) { f->compression = 4; }, WINCODEC_ERR_UNSUPPORTEDOPERATION},
    {"embedded-png.bmp", [](BmpFields* f) { f->compression = 5; }, WINCODEC_ERR_UNSUPPORTEDOPERATION},
    {"os2-huffman.bmp",
     [](BmpFields* f) {
       // The header size decides what compression 3 means: in the 64-byte OS/2 header it is
       // Huffman coding, in a 40-byte one it is bit fields. Hence the code for an unsupported
       // feature rather than for a bad header.
       f->headerSize = 64;
       f->bitCount = 1;
       f->compression = 3;
     },
     WINCODEC_ERR_UNSUPPORTEDOPERATION},
    {"palette-count-257.bmp", [](BmpFields* f) { f->colorsUsed = 257; }, WINCODEC_ERR_BADHEADER},
    {"palette-count-huge.bmp", [](BmpFields* f) { f->colorsUsed = 305402420; }, WINCODEC_ERR_BADHEADER},
    {"no-room-for-palette.bmp", [](BmpFields* f) { f->pixelOffset = 14 + 40; },
     WINCODEC_ERR_PALETTEUNAVAILABLE},
    {"pixels-inside-header.bmp", nullptr, WINCODEC_ERR_BADHEADER, 0, 20},
    {"pixels-inside-masks.bmp",
     [](BmpFields* f) {
       // A direct-colour file needs no palette, so that is cleared and the pixels grow to 4 * 2 *
       // 4 = 32 bytes. The three masks fill bytes 54 to 65, and the offset of 62 points into the
       // last of them.
       f->bitCount = 32;
       f->compression = 3;
       f->palette.clear();
       f->colorsUsed = 0;
       f->masks = {0xFF0000, 0xFF00, 0xFF};
       f->pixels.assign(32, 0);
     },
     WINCODEC_ERR_BADHEADER, 0, 14 + 40 + 8},
    {"pixel-offset-past-end.bmp", nullptr, WINCODEC_ERR_BADIMAGE, 0, 1u << 30},
    {"mask-wider-than-pixel.bmp",
     [](BmpFields* f) {
       f->bitCount = 16;
       f->compression = 3;
       f->palette.clear();
       f->colorsUsed = 0;
       // The red mask covers bits 16 to 20, all above a 16-bit pixel, while green and blue fit.
       f->masks = {0x1F0000, 0x3E0, 0x1F};
       f->pixels.assign(16, 0);
     },
     WINCODEC_ERR_BADHEADER},
    {"masks-cut-off.bmp",
     [](BmpFields* f) {
       // The file ends at byte 62, after two of the three masks that bit fields need behind a
       // 40-byte header.
       f->bitCount = 32;
       f->compression = 3;
       f->palette.clear();
       f->colorsUsed = 0;
     },
     WINCODEC_ERR_BADHEADER, 14 + 40 + 8},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpGuard, ::testing::ValuesIn(kGuards),
                         [](const auto& info) { return CaseName(info.param.name); });

// What is bent rather than refused: counts the file cannot back are clamped.
TEST(BmpLeniency, PaletteClampedToItsRoomAndToTheBitCount) {
  // A count of 4 at 1 bit is cut to 2 here, whereas 257 at 8 bits is refused outright in kGuards.
  BmpFields f = Indexed8(4, 2);
  f.bitCount = 1;
  f.colorsUsed = 4;          // more than 1 bit can index
  // At 1 bit a row of 4 pixels takes one byte, padded to 4, so two rows still need 8 bytes.
  f.pixels.assign(8, 0x50);  // 0101...
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateBmpDecoder, BuildBmp(f), &frames), S_OK);
  EXPECT_EQ(frames[0].palette.size(), 2u);

  // Starts afresh, because the first half changed the bit count and pixels. The palette's room is
  // the 16 bytes between the headers and the pixels, at 4 bytes an entry.
  f = Indexed8(4, 2);
  f.colorsUsed = 0;  // implies 256, but only 4 entries lie before the pixels
  ASSERT_EQ(DecodeImages(CreateBmpDecoder, BuildBmp(f), &frames), S_OK);
  EXPECT_EQ(frames[0].palette, Indexed8(4, 2).palette);
}

TEST(BmpLeniency, UnreadableProfileIsDroppedNotFatal) {
  BmpFields f = Indexed8(4, 2);
  // The profile fields exist only in the 124-byte V5 header.
  f.headerSize = 124;
  f.profile = {1, 2, 3, 4};
  std::vector<uint8_t> bytes = BuildBmp(f);
  bytes.resize(bytes.size() - 2);  // the profile runs past the end
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateBmpDecoder, bytes, &frames), S_OK);
  // Only the profile is lost: the decode above still has to succeed and deliver a frame.
  EXPECT_TRUE(frames[0].profiles.empty());
}

}  // namespace
}  // namespace vexmora::test
