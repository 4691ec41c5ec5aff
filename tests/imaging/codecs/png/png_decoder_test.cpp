// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string>

#include "imaging/codecs/png/png_codec.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

// The largest single malloc since the last reset, libpng's included: this
// binary's malloc stands in front of the C library's. Sanitizers have their
// own allocator, and there it stays unwatched.
#if defined(__SANITIZE_ADDRESS__)
#define VEXMORA_WATCH_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro and Clang through __has_feature. The test is nested
// because a compiler without that operator could not parse it on the outer line.
#define VEXMORA_WATCH_MALLOC 0
#endif
#endif
#ifndef VEXMORA_WATCH_MALLOC
// With the macro at 0 neither the counter nor the replacement malloc exists, so tests that read
// the counter must sit behind the same macro.
#define VEXMORA_WATCH_MALLOC 1
// Atomic because malloc may run on several threads at once. It is initialised at compile time, so
// allocations made before main already find it usable.
std::atomic<size_t> g_largestMalloc{0};
extern "C" void* __libc_malloc(size_t size);
// Passes the request on through glibc's own entry point, as calling malloc here would recurse.
// Nothing in this function may allocate, for the same reason. Requests through calloc or realloc
// are not counted.
extern "C" void* malloc(size_t size) {
  size_t seen = g_largestMalloc.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
  // has stored one at least as large. With size 100 and seen 40, a thread storing 200 in between
  // ends it without a write. Relaxed order is enough, since no other data hangs on the value.
  while (size > seen && !g_largestMalloc.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  return __libc_malloc(size);
}
#endif

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// Most significant byte first, as PNG stores its integers: 11811, or 0x2E23, becomes 00 00 2E 23.
void PutBe32(Bytes* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The stated length counts the data alone, so a chunk takes 12 bytes more than its data: length,
// type and CRC of four bytes each. Exactly four characters are read from type.
Bytes Chunk(const char* type, const Bytes& data) {
  Bytes out;
  PutBe32(&out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length. The inner call's result is passed to
  // the outer one as the running value, which gives the CRC of the two joined. Tests that alter
  // the length afterwards therefore leave this CRC as it was.
  const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(), data.size());
  PutBe32(&out, static_cast<uint32_t>(crc));
  return out;
}

// Nothing is checked, as the malformed cases need impossible values to get through. The data is 13
// bytes and the chunk 25, a size the sPLT tests count on to find the chunk that follows.
Bytes Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
  Bytes data;
  PutBe32(&data, width);
  PutBe32(&data, height);
  data.insert(data.end(), {depth, colorType, 0, 0, interlace});
  return Chunk("IHDR", data);
}

// Rows of rowBytes bytes, each value given, with filter type 0.
Bytes Idat(uint32_t rows, uint32_t rowBytes, uint8_t value) {
  Bytes raw;
  for (uint32_t y = 0; y < rows; ++y) {
    // Each row starts with its filter byte, where 0 means the bytes are stored as they are. Four
    // rows of four bytes thus make 20 bytes before compression.
    raw.push_back(0);
    raw.insert(raw.end(), rowBytes, value);
  }
  // compress needs the room available in size and writes the length used back into it. The buffer
  // starts at the worst case and is cut to that length, so no stray bytes get into the chunk.
  uLongf size = compressBound(raw.size());
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), raw.size());
  packed.resize(size);
  return Chunk("IDAT", packed);
}

// Chunks go in as given, in the order given, with the signature before and IEND after. A caller
// wanting a valid file must put IHDR first; the case without an IHDR relies on this not being
// checked.
Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  const Bytes end = Chunk("IEND", {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// The chunk holds the encoding exponent times 100000: 45455 stands for 0.45455, which is about 1 /
// 2.2.
Bytes Gama(uint32_t gammaTimes100000) {
  Bytes data;
  PutBe32(&data, gammaTimes100000);
  return Chunk("gAMA", data);
}

std::vector<ManifestRow> PngRows() {
  std::vector<ManifestRow> rows = ManifestRows();
  std::erase_if(rows, [](const ManifestRow& row) { return !row.file.ends_with(".png"); });
  return rows;
}

class PngCorpusTest : public ::testing::TestWithParam<ManifestRow> {};
// googletest reports a parameterized suite without cases as a failure, and an empty PngRows would
// give just that.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PngCorpusTest);

TEST_P(PngCorpusTest, DecodesToTheListedSizeOrIsRefused) {
  const ManifestRow& row = GetParam();
  std::vector<Image> whole;
  if (!ExpectAsListed(row, DecodeImages(CreatePngDecoder, ReadFileBytes(row.Path()), &whole), whole)) return;
  // Bands of three rows, each a separate request, give the same pixels.
  std::vector<Image> banded;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, ReadFileBytes(row.Path()), &banded, 3), S_OK);
  EXPECT_EQ(banded[0].pixels, whole[0].pixels);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PngCorpusTest, ::testing::ValuesIn(PngRows()),
                         [](const auto& info) { return CaseName(info.param.file); });

// Without the shared corpus the suite above has no cases: this says so.
TEST(PngCorpusPresence, HasRows) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  EXPECT_FALSE(PngRows().empty());
}

struct FormatCase {
  const char* file;
  GUID format;
  size_t paletteSize;
  bool transparentEntries;
};

class PngFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PngFormatTest, ColorTypeMapsToItsPixelFormat) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const FormatCase& c = GetParam();
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, ReadFileBytes(CorpusDir() / "other" / c.file), &frames), S_OK);
  EXPECT_EQ(frames[0].format, c.format);
  EXPECT_EQ(frames[0].palette.size(), c.paletteSize);
  // WICColor keeps alpha in its top byte, so an opaque entry shifts down to 0xFF. Formats without
  // a palette have nothing to search and give false, as their cases expect.
  const bool transparent = std::any_of(frames[0].palette.begin(), frames[0].palette.end(),
                                       [](WICColor x) { return (x >> 24) != 0xFF; });
  EXPECT_EQ(transparent, c.transparentEntries);
}

// Palette sizes are the entries the file holds, not the most its depth allows: the four-bit
// basn3p04 gives 15, not 16.
INSTANTIATE_TEST_SUITE_P(
    PngSuite, PngFormatTest,
    ::testing::Values(FormatCase{"basn0g16.png", GUID_WICPixelFormat16bppGray, 0, false},
                      FormatCase{"basn2c16.png", GUID_WICPixelFormat48bppRGB, 0, false},
                      FormatCase{"basn3p04.png", GUID_WICPixelFormat4bppIndexed, 15, false},
                      FormatCase{"basn4a08.png", GUID_WICPixelFormat32bppBGRA, 0, false},
                      FormatCase{"basn6a16.png", GUID_WICPixelFormat64bppRGBA, 0, false},
                      FormatCase{"basi6a08.png", GUID_WICPixelFormat32bppBGRA, 0, false},
                      FormatCase{"tp1n3p08.png", GUID_WICPixelFormat8bppIndexed, 245, true}),
    [](const auto& info) { return CaseName(info.param.file); });

struct MalformedCase {
  const char* name;
  Bytes bytes;
  HRESULT expected;  // S_OK: any failure, at open or at the pixels
};

class PngMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(PngMalformedTest, IsRefusedWithAFailureCode) {
  const MalformedCase& c = GetParam();
  std::vector<Image> frames;
  const HRESULT hr = DecodeImages(CreatePngDecoder, c.bytes, &frames);
  // A malformed file must never decode, which leaves S_OK free as the mark for cases where the
  // exact code does not matter.
  if (c.expected == S_OK) {
    EXPECT_TRUE(FAILED(hr));
  } else {
    EXPECT_EQ(hr, c.expected);
  }
}

Bytes WithCorruptIdatCrc() {
  Bytes png = Png({Ihdr(4, 4, 8, 0), Idat(4, 4, 7)});
  // Inverting all eight bits is sure to change the byte, whatever the CRC came to. The compressed
  // data stays intact, so the checksum is the one thing wrong.
  png[png.size() - 13] ^= 0xFF;  // the IDAT's CRC ends just before IEND's 12 bytes
  return png;
}

// huge_width is one pixel past 2^20. huge_area stays at 2^20 across and reaches 2^33 pixels
// through its 2^13 rows, so the area is tried apart from the width. missing_rows states eight rows
// and holds data for four.
INSTANTIATE_TEST_SUITE_P(
    Guards, PngMalformedTest,
    ::testing::Values(MalformedCase{"huge_width", Png({Ihdr((1u << 20) + 1, 1, 8, 0), Idat(1, 1, 0)}),
                                    WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                      MalformedCase{"huge_area", Png({Ihdr(1u << 20, 1u << 13, 8, 0), Idat(1, 1, 0)}),
                                    WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                      MalformedCase{"zero_height", Png({Ihdr(4, 0, 8, 0)}), S_OK},
                      MalformedCase{"bad_bit_depth", Png({Ihdr(4, 4, 7, 0)}), S_OK},
                      MalformedCase{"missing_rows", Png({Ihdr(4, 8, 8, 0), Idat(4, 4, 7)}), S_OK},
                      MalformedCase{"corrupt_idat_crc", WithCorruptIdatCrc(), S_OK},
                      MalformedCase{"no_ihdr", Png({Idat(4, 4, 7)}), S_OK},
                      MalformedCase{"signature_only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
                                    S_OK}),
    [](const auto& info) { return std::string(info.param.name); });

// An interlaced image is held whole: its buffer must fit the memory budget
// and what the file's compressed data could hold.
struct BombCase {
  const char* name;
  Bytes bytes;
  // In bytes, and compared with the whole decoded image rather than with the file.
  uint64_t budget;
  HRESULT expected;
};

// Goes through the encoder with its interlace option on, because Idat packs plain rows and does
// not split them into the seven passes an interlaced file needs.
Bytes InterlacedGray(UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat8bppGray;
  image.pixels.assign(size_t{width} * height, 0x55);
  Bytes png;
  EncodeImages(CreatePngEncoder, {image}, {{BoolOption(L"InterlaceOption", true)}}, &png);
  return png;
}

class PngBombTest : public ::testing::TestWithParam<BombCase> {};

TEST_P(PngBombTest, WholeImageBuffersAreBounded) {
  const BombCase& c = GetParam();
  ScopedLimits limits(WithMemoryBudget(c.budget));
  // One row is enough to ask for: an interlaced image spreads its rows over the passes, so the
  // whole buffer is needed even for the first.
  EXPECT_EQ(DecodeFirstRow(CreatePngDecoder, c.bytes), c.expected);
}

// At 40000 by 40000 with three bytes a pixel the first image needs 4.8 GB, well inside its budget
// of 2^40, so the refusal has to come from the few bytes of data. The 64 by 64 gray image needs
// exactly 4096 bytes: a budget of 4095 refuses it and 4096 lets it through.
INSTANTIATE_TEST_SUITE_P(Budget, PngBombTest,
                         ::testing::Values(BombCase{"claims_more_than_its_data_holds",
                                                    Png({Ihdr(40000, 40000, 8, 2, 1), Idat(1, 1, 0)}),
                                                    1ull << 40, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                                           BombCase{"beyond_the_budget", InterlacedGray(64, 64), 4095,
                                                    WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
                                           BombCase{"within_the_budget", InterlacedGray(64, 64), 4096, S_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

// libpng gives some chunks (sPLT) the memory they state before reading them.
TEST(PngDecodeTest, AChunkStatingHalfAGigabyteGetsNoSuchBuffer) {
#if !VEXMORA_WATCH_MALLOC
  GTEST_SKIP() << "the sanitizer's allocator is not watched";
#else
  const Bytes png = Png({Ihdr(4, 4, 8, 0), Chunk("sPLT", Bytes(64, 'x'))});
  Bytes claiming = png;
  const size_t at = 8 + 25;  // the sPLT's length, after the signature and IHDR
  claiming[at] = 0x20;       // 512 MiB and 64 bytes
  // Reset after the test file is built, so that the test's own buffers do not count towards the
  // largest request.
  g_largestMalloc = 0;
  std::vector<Image> frames;
  EXPECT_TRUE(FAILED(DecodeImages(CreatePngDecoder, claiming, &frames)));
  // 64 MiB leaves ample room for ordinary decoding and is still an eighth of what the chunk
  // states.
  EXPECT_LT(g_largestMalloc.load(), size_t{64} << 20);
#endif
}

// Nor does a little file whose chunk claims more than it could hold.
TEST(PngDecodeTest, AChunkStatingMoreThanTheFileGetsNoSuchBuffer) {
#if !VEXMORA_WATCH_MALLOC
  GTEST_SKIP() << "the sanitizer's allocator is not watched";
#else
  Bytes claiming = Png({Ihdr(4, 4, 8, 0), Chunk("sPLT", Bytes(64, 'x'))});
  const size_t at = 8 + 25;  // the sPLT's length: 15 MiB and 64 bytes
  // The second byte of the length counts units of 64 KiB, and 0xF0 of them are 15 MiB. The whole
  // file is 121 bytes, so the claim is modest as an allocation but impossible for this file.
  claiming[at + 1] = 0xF0;
  g_largestMalloc = 0;
  std::vector<Image> frames;
  EXPECT_TRUE(FAILED(DecodeImages(CreatePngDecoder, claiming, &frames)));
  // The limit is tighter than in the test above because the claim is smaller: 64 MiB would let a
  // buffer of 15 MiB pass.
  EXPECT_LT(g_largestMalloc.load(), size_t{2} << 20);
#endif
}

struct GammaCase {
  const char* name;
  uint8_t depth;
  uint8_t stored;  // each byte of the rows: two 4-bit samples 8 and 9 (136, 153 at 8 bits), or one 8-bit
  // Zero or more complete chunks joined together; they go in as one run of bytes.
  Bytes chunks;
  double profileGamma;  // of the gray profile the chunks become; 0: no profile
};

class PngGammaTest : public ::testing::TestWithParam<GammaCase> {};

// Decoders hand over what the file stores; the gamma it states is what the
// frame's profile says, for whoever converts the samples.
TEST_P(PngGammaTest, SamplesStayStoredAndTheGammaBecomesTheProfile) {
  const GammaCase& c = GetParam();
  // The chunks under test go between IHDR and IDAT, since PNG wants gAMA and sRGB before the image
  // data. Two samples take two bytes at depth 8 and share one byte at depth 4.
  const Bytes png = Png({Ihdr(2, 1, c.depth, 0), c.chunks, Idat(1, c.depth == 8 ? 2 : 1, c.stored)});
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, png, &frames), S_OK);
  const Image& frame = frames[0];
  if (c.depth == 8) {
    EXPECT_EQ(frame.format, GUID_WICPixelFormat8bppGray);
    EXPECT_EQ(frame.pixels, (Bytes{c.stored, c.stored}));
  } else {
    EXPECT_EQ(frame.format, GUID_WICPixelFormat4bppGray);
    EXPECT_EQ(frame.pixels, Bytes{c.stored});
  }
  // Without a gamma to pass on, the frame must carry no profile at all, rather than a default one.
  if (c.profileGamma == 0) {
    EXPECT_TRUE(frame.profiles.empty());
    return;
  }
  ASSERT_EQ(frame.profiles.size(), 1u);
  cmsHPROFILE profile = cmsOpenProfileFromMem(frame.profiles[0].data(), frame.profiles[0].size());
  ASSERT_TRUE(profile);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigGrayData);
  // The curve belongs to the profile: it must not be freed here, and must be used before the
  // profile is closed.
  const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag));
  ASSERT_TRUE(curve);
  // cmsEstimateGamma gives -1 for a curve that is not close to a pure power, so a curve of the
  // wrong shape fails this check as well as a wrong exponent does.
  EXPECT_NEAR(cmsEstimateGamma(curve, 0.01), c.profileGamma, 0.01);
  cmsCloseProfile(profile);
}

Bytes SrgbThenGama() {
  Bytes b = Chunk("sRGB", {0});
  const Bytes g = Gama(100000);
  b.insert(b.end(), g.begin(), g.end());
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PngGammaTest,
    ::testing::Values(GammaCase{"none", 8, 128, {}, 0}, GammaCase{"srgb_gamma", 8, 128, Gama(45455), 2.2},
                      GammaCase{"linear", 8, 128, Gama(100000), 1.0},
                      GammaCase{"srgb_chunk_wins", 8, 128, SrgbThenGama(), 0},
                      GammaCase{"four_bit_levels_stay_apart", 4, 0x89, Gama(100000), 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TransparentColorCase {
  const char* name;
  uint8_t depth;
  uint8_t colorType;
  // Two bytes a sample, most significant first, whatever the depth: {0, 7} is 7 for an 8-bit gray,
  // and RGB takes six bytes.
  Bytes trns;
  uint32_t rowBytes;
  uint8_t value;  // every stored byte, so every pixel is the transparent colour
  GUID format;
  // In the byte order of the output format, alpha last. Its length also sets how many bytes of the
  // frame are compared.
  Bytes firstPixel;
};

class PngTransparentColorTest : public ::testing::TestWithParam<TransparentColorCase> {};

TEST_P(PngTransparentColorTest, BecomesAnAlphaChannel) {
  const TransparentColorCase& c = GetParam();
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(
                CreatePngDecoder,
                Png({Ihdr(2, 1, c.depth, c.colorType), Chunk("tRNS", c.trns), Idat(1, c.rowBytes, c.value)}),
                &frames),
            S_OK);
  EXPECT_EQ(frames[0].format, c.format);
  EXPECT_EQ(Bytes(frames[0].pixels.begin(), frames[0].pixels.begin() + c.firstPixel.size()), c.firstPixel);
}

// In gray2 the byte 0x55 is 01 01 01 01, so each sample is 1 and matches the tRNS value. Scaled to
// 8 bits, 1 of 3 becomes 85, or 0x55. In gray16 the tRNS value is 0x0102 while the samples are 0,
// so alpha stays full.
INSTANTIATE_TEST_SUITE_P(
    Chunks, PngTransparentColorTest,
    ::testing::Values(
        TransparentColorCase{"gray8", 8, 0, {0, 7}, 2, 7, GUID_WICPixelFormat32bppBGRA, {7, 7, 7, 0}},
        TransparentColorCase{
            "gray2", 2, 0, {0, 1}, 1, 0x55, GUID_WICPixelFormat32bppBGRA, {0x55, 0x55, 0x55, 0}},
        TransparentColorCase{"gray16",
                             16,
                             0,
                             {1, 2},
                             4,
                             0,
                             GUID_WICPixelFormat64bppRGBA,
                             {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},  // not the transparent colour: opaque
        TransparentColorCase{
            "rgb8", 8, 2, {0, 9, 0, 9, 0, 9}, 6, 9, GUID_WICPixelFormat32bppBGRA, {9, 9, 9, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngDecodeTest, ResolutionComesFromPhys) {
  Bytes phys;
  PutBe32(&phys, 11811);  // 300 dpi
  PutBe32(&phys, 5906);   // 150 dpi
  // Unit 1 means pixels per metre. 11811 * 0.0254 is 299.9994 dpi and 5906 * 0.0254 is 150.0124,
  // which is why the second check below allows a wider error.
  phys.push_back(1);
  std::vector<Image> frames;
  ASSERT_EQ(
      DecodeImages(CreatePngDecoder, Png({Ihdr(2, 2, 8, 0), Chunk("pHYs", phys), Idat(2, 2, 1)}), &frames),
      S_OK);
  EXPECT_NEAR(frames[0].dpiX, 300.0, 0.01);
  EXPECT_NEAR(frames[0].dpiY, 150.0, 0.02);
}

// A tall image of noise, so that its compressed rows spread over the file.
Image Noise(UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat8bppGray;
  uint32_t state = 12345;
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    // The multiplication wraps at 32 bits, which is well defined for unsigned values. The byte is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after very few
    // steps.
    state = state * 1103515245 + 12345;
    image.pixels.push_back(static_cast<BYTE>(state >> 16));
  }
  return image;
}

TEST(PngDecodeTest, TheFirstBandReadsOnlyTheStartOfTheFile) {
  // 128000 bytes of noise hardly compress, so a tenth of the file is still far more than two rows
  // need.
  const Image image = Noise(64, 2000);
  Bytes png;
  ASSERT_EQ(EncodeImages(CreatePngEncoder, {image}, {}, &png), S_OK);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CreatePngDecoder(decoder.put()), S_OK);
  auto stream = MakeCom<WatchedStream>(png);
  ASSERT_EQ(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  BYTE band[64 * 2];
  const WICRect rect{0, 0, 64, 2};
  ASSERT_EQ(frame->CopyPixels(&rect, 64, sizeof band, band), S_OK);
  // Asked after opening, getting the frame and copying, so a read near the end of the file in any
  // of these steps would fail it.
  EXPECT_LT(stream->furthestRead(), png.size() / 10);
  EXPECT_EQ(0, std::memcmp(band, image.pixels.data(), sizeof band));
}

// Bit-level pixel read, as sub-byte formats pack from the most significant bit.
unsigned PixelBits(const BYTE* row, UINT x, UINT bits) {
  unsigned value = 0;
  for (UINT b = 0; b < bits; ++b) {
    const size_t bit = size_t{x} * bits + b;
    value = value << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return value;
}

struct RectCase {
  GUID format;
  bool interlaced;
};

class PngRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(PngRectTest, AnyRectangleInAnyOrderMatchesTheWholeImage) {
  const RectCase& c = GetParam();
  const PixelFormatInfo& info = *FindPixelFormat(c.format);
  Image image;
  // 21 pixels do not fill whole bytes at 1, 2 or 4 bits each, so those rows end partway through a
  // byte. 17 rows run one past two of the 8-row blocks that interlacing works in.
  image.width = 21;
  image.height = 17;
  image.format = c.format;
  // The palette is filled to its full size, 16 entries at four bits, so that whatever index the
  // byte pattern below produces has an entry.
  if (info.IsIndexed()) image.palette.assign(size_t{1} << info.bitsPerPixel, 0xFF102030);
  for (size_t i = 0; i < size_t{image.stride()} * image.height; ++i) {
    image.pixels.push_back(BYTE(i * 37 + i / 5));
  }
  Bytes png;
  ASSERT_EQ(EncodeImages(CreatePngEncoder, {image}, {{BoolOption(L"InterlaceOption", c.interlaced)}}, &png),
            S_OK);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreatePngDecoder, png, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // Below, then above (a restart), then overlapping the last.
  for (const WICRect rect :
       {WICRect{3, 9, 7, 5}, WICRect{0, 1, 21, 3}, WICRect{5, 2, 1, 15}, WICRect{11, 16, 10, 1}}) {
    // Three bytes more than a row needs, so a decoder that packs its rows tightly instead of
    // following the caller's stride puts the second row in the wrong place.
    const UINT stride = RowBytes(info, rect.Width) + 3;
    Bytes out(size_t{stride} * rect.Height, 0);
    ASSERT_EQ(frame->CopyPixels(&rect, stride, static_cast<UINT>(out.size()), out.data()), S_OK);
    for (INT y = 0; y < rect.Height; ++y) {
      for (INT x = 0; x < rect.Width; ++x) {
        // Compared with the pixels that went into the encoder, not with another decode, so a
        // mistake shared by all decodes would still show.
        const BYTE* wholeRow = image.pixels.data() + size_t{image.stride()} * (rect.Y + y);
        // Rows cannot be compared as bytes, because a rectangle may start inside one: at one bit a
        // pixel, X 3 is bit 3 of the whole row but bit 0 of the copy.
        ASSERT_EQ(PixelBits(out.data() + size_t{stride} * y, x, info.bitsPerPixel),
                  PixelBits(wholeRow, rect.X + x, info.bitsPerPixel))
            << "rect at " << rect.X << "," << rect.Y << " pixel " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PngRectTest,
                         ::testing::Values(RectCase{GUID_WICPixelFormatBlackWhite, false},
                                           RectCase{GUID_WICPixelFormat4bppIndexed, false},
                                           RectCase{GUID_WICPixelFormat2bppGray, true},
                                           RectCase{GUID_WICPixelFormat24bppBGR, false},
                                           RectCase{GUID_WICPixelFormat64bppRGBA, true}),
                         [](const auto& info) {
                           return CaseName(std::string(FindPixelFormat(info.param.format)->name) +
                                           (info.param.interlaced ? "_interlaced" : ""));
                         });

TEST(PngDecodeTest, LooksLikePngWantsTheWholeSignature) {
  const BYTE png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  EXPECT_TRUE(LooksLikePng(png, sizeof png));
  EXPECT_FALSE(LooksLikePng(png, 7));
  // What is left when a text-mode transfer turns CR LF into LF. The array still has eight bytes,
  // so it is refused for its content and not for its length.
  const BYTE lineEndingsMangled[] = {0x89, 'P', 'N', 'G', '\n', 0x1a, '\n', 0};
  EXPECT_FALSE(LooksLikePng(lineEndingsMangled, sizeof lineEndingsMangled));
}

}  // namespace
