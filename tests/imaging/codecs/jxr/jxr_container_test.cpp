// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The container checks that keep malformed headers from libjxr: one
// damaged field of a good file per row.

#include "imaging/codecs/jxr/jxr_container.h"

#include <gtest/gtest.h>

#include <functional>

#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/limits.h"
#include "tests/imaging/codecs/jxr/jxr_reference.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Callers must keep at + 3 inside b, as nothing is checked here. The top byte is widened before
// its shift, since a byte of 0x80 or more moved up 24 bits does not fit a signed int.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Put16 keeps just the low 16 bits of its argument, so v can go in whole for the lower half.
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// Where the entry of a tag sits in the directory.
size_t EntryAt(const Bytes& b, uint16_t tag) {
  // Bytes 4 to 7 of the header hold the directory's offset. The directory starts with a 16-bit
  // entry count.
  const size_t ifd = Le32(b, 4);
  const size_t count = b[ifd] | b[ifd + 1] << 8;
  for (size_t i = 0; i < count; ++i) {
    // Entries are 12 bytes each after the 2-byte count, so entry 3 starts at ifd + 2 + 36.
    const size_t at = ifd + 2 + 12 * i;
    if ((b[at] | b[at + 1] << 8) == tag) return at;
  }
  // A missing tag fails the test without stopping it, so a caller still goes on with offset 0.
  ADD_FAILURE() << "no tag " << std::hex << tag;
  return 0;
}
// An entry is tag (2 bytes), type (2), count (4) and value (4), which puts the value at offset 8.
// For larger data the value is itself an offset into the file.
void SetValue(Bytes& b, uint16_t tag, uint32_t value) { Put32(b, EntryAt(b, tag) + 8, value); }
uint32_t ValueOf(const Bytes& b, uint16_t tag) { return Le32(b, EntryAt(b, tag) + 8); }

// A 16 x 16 gray image with a profile, written by our encoder.
Bytes GoodFile() {
  Image image;
  image.width = image.height = 16;
  image.format = GUID_WICPixelFormat8bppGray;
  // One byte per pixel: 16 * 16 = 256.
  image.pixels.assign(256, 0x80);
  image.profiles = {IccProfile(64, 7)};
  Bytes bytes;
  EncodeSettings settings;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_EQ(EncodeImages(CreateJxrEncoder, {image}, settings, &bytes), S_OK);
  return bytes;
}

struct DamageCase {
  const char* name;
  // Changes the file in place and may also shorten it.
  std::function<void(Bytes&)> damage;
  HRESULT expected;
};
// Found by GoogleTest through the argument's namespace; without it a failing row would be printed
// as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Offsets are computed from the file at hand, so rows survive a change in the encoder's layout.
// The pixel format offset of size - 4 leaves 4 bytes for a 16-byte GUID, and 0xFFFF entries would
// take 65535 * 12 = 786420 bytes.
const DamageCase kCases[] = {
    {"not_little_endian", [](Bytes& b) { b[0] = b[1] = 'M'; }, WINCODEC_ERR_BADHEADER},
    {"unknown_version", [](Bytes& b) { b[3] = 2; }, WINCODEC_ERR_BADHEADER},
    {"directory_past_the_end", [](Bytes& b) { Put32(b, 4, uint32_t(b.size()) + 10); },
     WINCODEC_ERR_BADHEADER},
    {"empty_directory", [](Bytes& b) { Put16(b, Le32(b, 4), 0); }, WINCODEC_ERR_BADHEADER},
    {"entries_past_the_end", [](Bytes& b) { Put16(b, Le32(b, 4), 0xFFFF); }, WINCODEC_ERR_BADHEADER},
    {"pixel_format_past_the_end", [](Bytes& b) { SetValue(b, 0xBC01, uint32_t(b.size()) - 4); },
     WINCODEC_ERR_BADHEADER},
    {"pixel_format_not_hd_photo", [](Bytes& b) { b[ValueOf(b, 0xBC01) + 15] = 0x04; },  // 8bppIndexed
     WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
    {"image_past_the_end", [](Bytes& b) { SetValue(b, 0xBCC1, uint32_t(b.size())); }, WINCODEC_ERR_BADHEADER},
    {"truncated", [](Bytes& b) { b.resize(b.size() - 5); }, WINCODEC_ERR_BADHEADER},
    {"width_disagrees_with_the_image_header", [](Bytes& b) { SetValue(b, 0xBC80, 17); },
     WINCODEC_ERR_BADHEADER},
    {"orientation_out_of_range", [](Bytes& b) { SetValue(b, 0xBC02, 8); }, WINCODEC_ERR_BADHEADER},
    {"image_header_missing", [](Bytes& b) { b[ValueOf(b, 0xBCC0)] = 'X'; }, WINCODEC_ERR_BADHEADER},
};

class JxrContainerGuard : public ::testing::TestWithParam<DamageCase> {};

// Each row damages a newly encoded file, so no damage carries over. No frame is requested, so the
// error has to come from opening alone.
TEST_P(JxrContainerGuard, RefusesTheFileBeforeAnyPixel) {
  Bytes bytes = GoodFile();
  GetParam().damage(bytes);
  ComPtr<IWICBitmapDecoder> decoder;
  EXPECT_EQ(OpenDecoder(CreateJxrDecoder, bytes, &decoder), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Damage, JxrContainerGuard, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The control for the damage rows: if the undamaged file did not open, their refusals would prove
// nothing. The count of 1 is the profile GoodFile embeds.
TEST(JxrContainer, TheGoodFileItselfOpens) {
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(GoodFile(), &frame), S_OK);
  UINT count = 0;
  EXPECT_EQ(frame->GetColorContexts(0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 1u);
}

TEST(JxrContainer, ImagesOverTheSizeLimitAreRefused) {
  // Encoded before the limit is lowered, so the small limit meets only the decoder.
  const Bytes bytes = GoodFile();
  const ImageLimits saved = GetImageLimits();
  ImageLimits small = saved;
  // One less than the 16 * 16 = 256 pixels of the file.
  small.maxPixels = 255;
  SetImageLimits(small);
  ComPtr<IWICBitmapDecoder> decoder;
  // Must not become an ASSERT: an early return would skip restoring the limits and leave later
  // tests with the small ones.
  EXPECT_EQ(OpenDecoder(CreateJxrDecoder, bytes, &decoder), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  SetImageLimits(saved);
}

TEST(JxrContainer, AProfileOutsideTheFileIsDroppedNotFatal) {
  Bytes bytes = GoodFile();
  // An offset equal to the file size points just past the last byte, so none of the profile lies
  // inside.
  SetValue(bytes, 0x8773, uint32_t(bytes.size()));
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(bytes, &frame), S_OK);
  // Starts at 1 so that the 0 expected below has to be written by the call.
  UINT count = 1;
  EXPECT_EQ(frame->GetColorContexts(0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
}

// The file with an EXIF directory holding ColorSpace, reached from a copy
// of the main directory with one entry more.
Bytes WithExifColorSpace(Bytes b, uint16_t colorSpace) {
  const auto append16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  const auto append32 = [&](uint32_t v) { append16(v), append16(v >> 16); };
  const size_t ifd = Le32(b, 4), count = b[ifd] | b[ifd + 1] << 8;
  // Copied out first, because the appends below can reallocate b, and a vector cannot insert a
  // range of itself.
  const Bytes entries(b.begin() + ifd + 2, b.begin() + ifd + 2 + 12 * count);
  // Keeps the new directories at even offsets. The EXIF one takes 2 + 12 + 4 = 18 bytes, so the
  // main one after it is even too.
  if (b.size() % 2) b.push_back(0);
  const auto exif = uint32_t(b.size());
  // One entry, tag 0xA001, type 3 (16-bit), one value, then 0 for no next directory.
  append16(1), append16(0xA001), append16(3), append32(1), append32(colorSpace), append32(0);
  const auto main = uint32_t(b.size());
  append16(uint32_t(count + 1));
  // The copied entries stay valid as they are: data is only added at the end, so the offsets they
  // hold still point to the same bytes.
  b.insert(b.end(), entries.begin(), entries.end());
  append16(0x8769), append16(4), append32(1), append32(exif), append32(0);
  // Redirects the header to the new directory; the old one stays in the file, no longer
  // referenced.
  Put32(b, 4, main);
  return b;
}

TEST(JxrContainer, ExifColorSpacePqMarksTenBitFramesAsPq) {
  Image image;
  image.width = image.height = 16;
  image.format = GUID_WICPixelFormat32bppBGR101010;
  image.pixels.assign(16 * 16 * 4, 0x55);
  Bytes plain;
  EncodeSettings settings;
  ASSERT_EQ(EncodeImages(CreateJxrEncoder, {image}, settings, &plain), S_OK);
  // The second pair is the control: value 1 must give sRGB, so PQ cannot come from the 10-bit
  // format alone.
  for (const auto& [colorSpace, expected] :
       {std::pair{uint16_t{2084}, kPqMeaning}, std::pair{uint16_t{1}, kSrgbMeaning}}) {
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(OpenJxrFrame(WithExifColorSpace(plain, colorSpace), &frame), S_OK);
    ColorMeaning meaning;
    ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
    EXPECT_EQ(meaning, expected) << colorSpace;
    std::vector<BYTE> pixels(16 * 16 * 4);
    // The stride is 16 pixels * 4 bytes = 64. Pixels must still decode with the directory moved.
    EXPECT_EQ(frame->CopyPixels(nullptr, 64, UINT(pixels.size()), pixels.data()), S_OK);
  }
}

std::vector<UINT> TileRowStartsOf(Bytes bytes) {
  jxr::JxrContainer container;
  const ComPtr<MemoryStream> stream = MemoryStream::Create(std::move(bytes));
  EXPECT_EQ(jxr::ReadJxrContainer(stream.get(), &container), S_OK);
  return container.tileRowStarts;
}

Bytes OurFile(UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat8bppGray;
  // A varied pattern rather than a flat image: pixel 36 gives 252 % 251 = 1.
  for (UINT i = 0; i < width * height; ++i) image.pixels.push_back(uint8_t(i * 7 % 251));
  EncodeSettings lossy;
  lossy.options = {FloatOption(L"ImageQuality", 0.5f)};
  Bytes bytes;
  EXPECT_EQ(EncodeImages(CreateJxrEncoder, {image}, lossy, &bytes), S_OK);
  return bytes;
}

// Where a reader may start decoding: the tile rows of our files (each of a
// megapixel or 256 rows at least, 1024 at most) and of other encoders'
// files, as JxrDecApp -v lists them.
TEST(JxrContainer, TileRowsAreReadFromTheImageHeader) {
  // At 4096 wide, 256 rows make 1048576 pixels, a megapixel; at 16 wide the 1024-row cap decides.
  // The last tile row may be short (600 - 512 = 88 rows), yet 400 and 1100 rows stay in one piece.
  EXPECT_EQ(TileRowStartsOf(OurFile(4096, 400)), (std::vector<UINT>{0}));
  EXPECT_EQ(TileRowStartsOf(OurFile(4096, 500)), (std::vector<UINT>{0, 256}));
  EXPECT_EQ(TileRowStartsOf(OurFile(4096, 600)), (std::vector<UINT>{0, 256, 512}));
  EXPECT_EQ(TileRowStartsOf(OurFile(16, 1100)), (std::vector<UINT>{0}));
  EXPECT_EQ(TileRowStartsOf(OurFile(16, 2100)), (std::vector<UINT>{0, 1024, 2048}));
  // Placed after the checks on our own files, so those run without a corpus too.
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const std::pair<const char*, std::vector<UINT>> kCorpus[] = {
      {"jxr/tile16.jxr", {0, 160}},
      {"jxr/tissue.jxr", {0, 176}},
      {"jxr/FL_3channel_2scenes_noZ_compression85pct.jxr", {0, 240, 480}},
      {"jxr/BF-1scene-nozstack-compression50pct.jxr", {0}},  // tile columns only
      {"jxr/seagull.wdp", {0}},
  };
  for (const auto& [file, starts] : kCorpus)
    EXPECT_EQ(TileRowStartsOf(ReadFileBytes(CorpusDir() / file)), starts) << file;
}

TEST(JxrContainer, SniffingWantsTheHdPhotoSignature) {
  const uint8_t good[] = {'I', 'I', 0xBC, 0x01}, v0[] = {'I', 'I', 0xBC, 0x00},
                tiff[] = {'I', 'I', 0x2A, 0x00}, bad[] = {'I', 'I', 0xBC, 0x02};
  // The fourth byte may be 0 or 1 but not 2, and three bytes are too few even when they match.
  EXPECT_TRUE(LooksLikeJxr(good, 4));
  EXPECT_TRUE(LooksLikeJxr(v0, 4));
  EXPECT_FALSE(LooksLikeJxr(tiff, 4));
  EXPECT_FALSE(LooksLikeJxr(bad, 4));
  EXPECT_FALSE(LooksLikeJxr(good, 3));
}

}  // namespace
}  // namespace vexmora::test
