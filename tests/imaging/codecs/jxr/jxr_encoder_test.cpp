// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The HD Photo encoder: lossless round trips, float precision, options,
// orientation, metadata, and lossy quality checked by JxrDecApp.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <random>

#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_formats.h"
#include "imaging/pixels/source_base.h"
#include "tests/imaging/codecs/jxr/jxr_reference.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Bits a format stores in every pixel word (padding cleared), so random
// pixels can come back exactly.
struct FormatCase {
  const char* name;
  GUID format;
  // Zero means the whole word counts. A set mask clears the padding bits in RandomImage and is
  // applied again in DifferingPixels, so 0x7FFF leaves out the top bit of a 555 word on both
  // sides.
  uint32_t wordMask = 0;  // for 16- and 32-bit packed words
  // Makes RandomImage build finite half floats in place of raw bytes. It is tested before wordMask
  // there, so a case that sets both gets no masking.
  bool halfSamples = false;
  // When false, the round-trip test asks JxrDecApp for a BMP instead and checks only that the tool
  // succeeds.
  bool peerWritesTiff = true;  // JxrDecApp's TIFF writer cannot do 565
};
// googletest finds this by argument lookup and prints the name of a failing case rather than the
// raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Each format here has to come back from the decoder as itself, since the round-trip test compares
// the decoded format with the one written. A format the encoder replaces by another belongs in the
// negotiation test.
const FormatCase kLossless[] = {
    {"BlackWhite", GUID_WICPixelFormatBlackWhite},
    {"8bppGray", GUID_WICPixelFormat8bppGray},
    {"16bppGray", GUID_WICPixelFormat16bppGray},
    {"16bppGrayFixedPoint", GUID_WICPixelFormat16bppGrayFixedPoint},
    {"16bppBGR555", GUID_WICPixelFormat16bppBGR555, 0x7FFF},
    {"16bppBGR565", GUID_WICPixelFormat16bppBGR565, 0xFFFF, false, false},
    {"24bppBGR", GUID_WICPixelFormat24bppBGR},
    {"24bppRGB", GUID_WICPixelFormat24bppRGB},
    {"32bppBGR", GUID_WICPixelFormat32bppBGR, 0x00FFFFFF},
    {"32bppBGRA", GUID_WICPixelFormat32bppBGRA},
    {"32bppBGR101010", GUID_WICPixelFormat32bppBGR101010, 0x3FFFFFFF},
    {"48bppRGB", GUID_WICPixelFormat48bppRGB},
    {"64bppRGBA", GUID_WICPixelFormat64bppRGBA},
    {"48bppRGBFixedPoint", GUID_WICPixelFormat48bppRGBFixedPoint},
    {"32bppCMYK", GUID_WICPixelFormat32bppCMYK},
    {"64bppCMYK", GUID_WICPixelFormat64bppCMYK},
    {"40bppCMYKAlpha", GUID_WICPixelFormat40bppCMYKAlpha},
    {"16bppGrayHalf", GUID_WICPixelFormat16bppGrayHalf, 0, true},
    {"48bppRGBHalf", GUID_WICPixelFormat48bppRGBHalf, 0, true},
    {"64bppRGBAHalf", GUID_WICPixelFormat64bppRGBAHalf, 0, true},
};

// Random pixels; halves are finite and positive (2^-7 to 2^8).
Image RandomImage(const FormatCase& c, UINT width, UINT height, uint32_t seed) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = c.format;
  // The stride is widened to size_t before the product, so a large image cannot wrap in 32 bits.
  image.pixels.resize(size_t{image.stride()} * height);
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  // Fills everything, padding included. The loop below then overwrites what could not survive a
  // round trip.
  for (auto& byte : image.pixels) byte = static_cast<uint8_t>(random());
  const UINT bits = FindPixelFormat(c.format)->bitsPerPixel;
  for (UINT y = 0; y < height; ++y) {
    uint8_t* row = image.pixels.data() + size_t{image.stride()} * y;
    // One-bit rows are compared as whole bytes, so the unused low bits of the last byte must be
    // zero. At width 37, five bits are used: 0xFF00 >> 5 is 0x7F8, whose low byte 0xF8 keeps the
    // upper five bits of row[4].
    if (bits == 1 && width % 8)
      row[width / 8] &= static_cast<uint8_t>(0xFF00u >> (width % 8));  // padding bits
    if (c.halfSamples) {
      // Counts samples, not pixels: 37 pixels of 48 bits are 111 halves in a row.
      for (UINT i = 0; i < width * bits / 16; ++i) {
        // Ten random mantissa bits under a biased exponent of 8 to 23, with the sign bit clear.
        // With the bias of 15 that is 2^-7 to 2^8, and 0x2000 is the smallest value. Exponent 31,
        // which means infinity or NaN, cannot come up.
        const uint16_t half = static_cast<uint16_t>((random() & 0x3FF) | ((8 + random() % 16) << 10));
        std::memcpy(row + i * 2, &half, 2);
      }
    } else if (c.wordMask) {
      for (UINT x = 0; x < width; ++x) {
        // The mask is applied to words of 2 or 4 bytes only. Setting wordMask on a format of
        // another depth, such as 24 bits, would make the 4-byte branch write past the end of the
        // row.
        if (bits == 16) {
          uint16_t word;
          std::memcpy(&word, row + x * 2, 2);
          word &= static_cast<uint16_t>(c.wordMask);
          std::memcpy(row + x * 2, &word, 2);
        } else {
          uint32_t word;
          std::memcpy(&word, row + x * 4, 4);
          word &= c.wordMask;
          std::memcpy(row + x * 4, &word, 4);
        }
      }
    }
  }
  return image;
}

// Leaves every other setting at its default, so a test states only the options it is about.
EncodeSettings WithOptions(std::vector<Option> options) {
  EncodeSettings settings;
  settings.options = std::move(options);
  return settings;
}

const EncodeSettings kLosslessSettings = WithOptions({BoolOption(L"Lossless", true)});

// Pixels equal, padding excepted.
size_t DifferingPixels(const Image& a, const Image& b, uint32_t wordMask) {
  size_t differing = 0;
  // Depth, size and mask are taken from the first image, so the second must have the same format
  // and dimensions.
  const UINT pixelBits = FindPixelFormat(a.format)->bitsPerPixel;
  for (UINT y = 0; y < a.height; ++y) {
    const uint8_t* ra = a.pixels.data() + size_t{a.stride()} * y;
    const uint8_t* rb = b.pixels.data() + size_t{b.stride()} * y;
    // Pixels under a byte wide cannot be addressed one by one, and without a mask every bit
    // matters, so such rows are compared whole. Each unequal row then adds one however many pixels
    // differ: zero means equal, but the count is not one of pixels.
    if (pixelBits < 8 || !wordMask) {
      differing += std::memcmp(ra, rb, a.stride()) != 0;
      continue;
    }
    for (UINT x = 0; x < a.width; ++x) {
      // Both words start at zero because a 16-bit pixel fills only two of the four bytes; the rest
      // must not differ by chance. A masked pixel can be at most 32 bits wide.
      uint32_t wa = 0, wb = 0;
      std::memcpy(&wa, ra + x * pixelBits / 8, pixelBits / 8);
      std::memcpy(&wb, rb + x * pixelBits / 8, pixelBits / 8);
      differing += (wa & wordMask) != (wb & wordMask);
    }
  }
  return differing;
}

class JxrLossless : public ::testing::TestWithParam<FormatCase> {};

// Encodes and decodes with this library first, then hands the same bytes to JxrDecApp, so a file
// only our own decoder understands is caught too.
TEST_P(JxrLossless, RoundTripIsExactAndJxrDecAppReadsIt) {
  const FormatCase& c = GetParam();
  // Neither side is a multiple of the 16-pixel macroblock: 37 is two blocks and 5 columns, 21 is
  // one block and 5 rows. The partly filled blocks at the right and bottom are therefore covered.
  const Image original = RandomImage(c, 37, 21, 7);
  std::vector<uint8_t> bytes;
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreateJxrEncoder, CreateJxrDecoder, {original}, kLosslessSettings, &decoded, 0, &bytes),
            S_OK);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].format, c.format);
  EXPECT_EQ(DifferingPixels(original, decoded[0], c.wordMask), 0u);

  // The skip comes after our own round trip has been checked, so that part still runs on machines
  // without the tool.
  if (!HaveJxrDecApp()) GTEST_SKIP() << "JxrDecApp (libjxr-tools) is not installed";
  TempDir dir;
  WriteFileBytes(dir / "ours.jxr", bytes);
  if (!c.peerWritesTiff) {
    EXPECT_TRUE(JxrDecAppDecodesToBmp(dir / "ours.jxr", dir.path()));
    return;
  }
  Reference ref;
  std::string why;
  ASSERT_TRUE(DecodeWithJxrDecApp(dir / "ours.jxr", dir.path(), "", &ref, &why)) << why;
  // Only the size is compared with the reference; the pixels were already proved exact by our own
  // decoder above.
  EXPECT_EQ(ref.width, 37u);
  EXPECT_EQ(ref.height, 21u);
}

// googletest accepts only letters, digits and underscores in parameter names, so the readable
// names go through CaseName first.
INSTANTIATE_TEST_SUITE_P(Formats, JxrLossless, ::testing::ValuesIn(kLossless),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST(JxrEncode, OddSizesRoundTripExactly) {
  const FormatCase bgra{"32bppBGRA", GUID_WICPixelFormat32bppBGRA};
  // Sizes below, beside and exactly on the 16-pixel block, then long thin ones: 130 is eight
  // blocks and 2 pixels, next to a side of only 3.
  const UINT sizes[][2] = {{1, 1}, {15, 17}, {16, 16}, {130, 3}, {3, 130}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    // The seed is built from both sides, so 130x3 (130003) and 3x130 (3130) get different pixels.
    const Image original = RandomImage(bgra, size[0], size[1], size[0] * 1000 + size[1]);
    std::vector<Image> decoded;
    ASSERT_EQ(RoundTrip(CreateJxrEncoder, CreateJxrDecoder, {original}, kLosslessSettings, &decoded), S_OK);
    // The buffers can be compared directly, without a mask, because 32bppBGRA has no padding bits.
    EXPECT_EQ(decoded[0].pixels, original.pixels);
  }
}

// 32-bit float samples, as bits: random signs, exponents and mantissas of
// mantissaBits, with zero, infinities, a NaN and a subnormal among them.
Image FloatImage(const GUID& format, UINT mantissaBits, uint32_t seed) {
  Image image;
  // 37 rows make two full macroblock rows and a last one of 5, which lets a case put its odd
  // sample in that short last band.
  image.width = 23;
  image.height = 37;
  image.format = format;
  image.pixels.resize(size_t{image.stride()} * image.height);
  std::mt19937 random(seed);
  // All of these have their low seven bits clear, so they fit in 16 mantissa bits: 0x00000080 is
  // the smallest such subnormal and 0x7F7FFF80 the largest such finite value. Negative zero is
  // left out because lossless refuses it; it has a case of its own.
  const uint32_t specials[] = {0, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x00000080u, 0x7F7FFF80u};
  for (size_t i = 0; i < image.pixels.size() / 4; ++i) {
    // The random bits go to the top of the 23-bit field. With 16 bits the shift is 7 and the low
    // seven bits stay zero; with 23 the shift is 0 and all of them are random.
    const uint32_t mantissa = (random() & ((1u << mantissaBits) - 1)) << (23 - mantissaBits);
    // Exponents run from 1 to 254, so zeros, subnormals, infinities and NaNs come only from the
    // table. This also keeps a random negative zero from spoiling a case that should succeed.
    uint32_t bits = (random() & 0x80000000u) | ((1 + random() % 254) << 23) | mantissa;
    // Places the six specials at samples 0 to 5, 29 to 34 and so on. As 29 is odd, they move
    // through the four channels of an RGBA image instead of staying in the same ones.
    if (i % 29 < std::size(specials)) bits = specials[i % 29];
    std::memcpy(image.pixels.data() + i * 4, &bits, 4);
  }
  return image;
}

struct FloatCase {
  const char* name;
  // Held by value, so each case owns its pixels for as long as the test parameters exist.
  Image image;
  HRESULT expected;  // of a lossless encode
};
// Prints the name alone, which keeps the pixels of the image out of failure messages.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

// Changes one sample in a copy taken by value. The index counts floats, not pixels: 4 * 40 + 3 is
// the alpha of pixel 40 and 23 * 36 + 5 is column 5 of the last gray row. The bits 0x3F800040 are
// 1 + 2^-17, one mantissa bit more than lossless keeps.
Image WithSample(Image image, size_t index, uint32_t bits) {
  std::memcpy(image.pixels.data() + index * 4, &bits, 4);
  return image;
}

// Lossless keeps 16 mantissa bits of every exponent; a sample that needs
// more, or a negative zero, fails the encode rather than coming back changed.
const FloatCase kFloatCases[] = {
    {"gray-sixteen-mantissa-bits", FloatImage(GUID_WICPixelFormat32bppGrayFloat, 16, 1), S_OK},
    {"rgba-sixteen-mantissa-bits", FloatImage(GUID_WICPixelFormat128bppRGBAFloat, 16, 2), S_OK},
    {"rgb-sixteen-mantissa-bits", FloatImage(GUID_WICPixelFormat128bppRGBFloat, 16, 3), S_OK},
    {"gray-full-mantissas", FloatImage(GUID_WICPixelFormat32bppGrayFloat, 23, 4),
     WINCODEC_ERR_UNSUPPORTEDOPERATION},
    {"rgba-full-mantissas", FloatImage(GUID_WICPixelFormat128bppRGBAFloat, 23, 5),
     WINCODEC_ERR_UNSUPPORTEDOPERATION},
    // In the last band of rows, and in alpha.
    {"gray-one-seventeenth-bit",
     WithSample(FloatImage(GUID_WICPixelFormat32bppGrayFloat, 16, 6), 23 * 36 + 5, 0x3F800040u),
     WINCODEC_ERR_UNSUPPORTEDOPERATION},
    {"rgba-one-seventeenth-bit-in-alpha",
     WithSample(FloatImage(GUID_WICPixelFormat128bppRGBAFloat, 16, 7), 4 * 40 + 3, 0x3F800040u),
     WINCODEC_ERR_UNSUPPORTEDOPERATION},
    {"gray-negative-zero", WithSample(FloatImage(GUID_WICPixelFormat32bppGrayFloat, 16, 8), 100, 0x80000000u),
     WINCODEC_ERR_UNSUPPORTEDOPERATION},
};

class JxrLosslessFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(JxrLosslessFloat, ComesBackBitForBitOrFails) {
  const FloatCase& c = GetParam();
  std::vector<Image> decoded;
  // The code is checked exactly, so a refused image has to fail as an unsupported operation and
  // not with just any error.
  ASSERT_EQ(RoundTrip(CreateJxrEncoder, CreateJxrDecoder, {c.image}, kLosslessSettings, &decoded),
            c.expected);
  // A refused encode leaves nothing to compare.
  if (FAILED(c.expected)) return;
  ASSERT_EQ(decoded.size(), 1u);
  ASSERT_EQ(decoded[0].format, c.image.format);
  const FormatCase layout{c.name, c.image.format};
  // The padding of 128bppRGBFloat is not kept.
  const bool padded = c.image.format == GUID_WICPixelFormat128bppRGBFloat;
  size_t differing = 0;
  // Samples are compared as bits, not as floats: a NaN is unequal to itself, and negative zero
  // equals zero, so a float comparison would be wrong both ways.
  for (size_t i = 0; i < c.image.pixels.size() / 4; ++i) {
    // The fourth float of each pixel is the padding.
    if (padded && i % 4 == 3) continue;
    differing += std::memcmp(c.image.pixels.data() + i * 4, decoded[0].pixels.data() + i * 4, 4) != 0;
  }
  EXPECT_EQ(differing, 0u) << layout.name;
}

INSTANTIATE_TEST_SUITE_P(Images, JxrLosslessFloat, ::testing::ValuesIn(kFloatCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// What lossless cannot keep, a lossy encode still writes.
TEST(JxrEncode, FloatsLosslessRefusesStillEncodeLossy) {
  // Full 23-bit mantissas, the kind of image the lossless cases refuse. Only success is checked
  // here, not how close the samples come.
  std::vector<Image> decoded;
  EXPECT_EQ(
      RoundTrip(CreateJxrEncoder, CreateJxrDecoder, {FloatImage(GUID_WICPixelFormat32bppGrayFloat, 23, 9)},
                WithOptions({FloatOption(L"ImageQuality", 0.9f)}), &decoded),
      S_OK);
}

TEST(JxrEncode, FormatsLibjxrCannotWriteAreNegotiatedToTheNearest) {
  // Entries with the same format twice are taken as they are. The others show what a substitute
  // must hold on to: 16bppBGRA5551 goes to a format with alpha, and 4bppGray stays gray at a
  // greater depth.
  const struct {
    GUID requested, expected;
  } cases[] = {
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppBGR},
      {GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat32bppPBGRA},
      {GUID_WICPixelFormat32bppPRGBA, GUID_WICPixelFormat32bppPBGRA},
      {GUID_WICPixelFormat32bppRGBA, GUID_WICPixelFormat32bppBGRA},
      {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppBGR},
      {GUID_WICPixelFormat4bppGray, GUID_WICPixelFormat8bppGray},
      {GUID_WICPixelFormat48bppBGR, GUID_WICPixelFormat48bppRGB},
      {GUID_WICPixelFormat64bppBGRA, GUID_WICPixelFormat64bppRGBA},
      {GUID_WICPixelFormat64bppPRGBA, GUID_WICPixelFormat64bppPRGBA},
      {GUID_WICPixelFormat64bppPBGRA, GUID_WICPixelFormat64bppPRGBA},
      {GUID_WICPixelFormat64bppPRGBAHalf, GUID_WICPixelFormat64bppRGBAHalf},
      {GUID_WICPixelFormat64bppRGBHalf, GUID_WICPixelFormat48bppRGBHalf},
      {GUID_WICPixelFormat96bppRGBFloat, GUID_WICPixelFormat128bppRGBFloat},
      {GUID_WICPixelFormat128bppPRGBAFloat, GUID_WICPixelFormat128bppPRGBAFloat},
      {GUID_WICPixelFormat16bppBGRA5551, GUID_WICPixelFormat32bppBGRA},
  };
  for (const auto& c : cases) {
    // Cleared first, so a call that succeeds without setting a format fails the comparison.
    GUID format{};
    // Success does not mean that the requested format was accepted. A caller has to read back the
    // format and supply pixels in that one.
    EXPECT_EQ(NegotiateFormat(CreateJxrEncoder, c.requested, &format), S_OK);
    EXPECT_EQ(format, c.expected) << FindPixelFormat(c.requested)->name;
  }
}

// What the engine writes for every frame must be taken; NaN is refused.
TEST(JxrEncode, TheOptionBagTakesTheFullOptionSetAndRefusesNaN) {
  ComPtr<IWICBitmapEncoder> encoder;
  ASSERT_EQ(OpenEncoder(CreateJxrEncoder, &encoder), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
  // The quality of 5.0 is out of range on purpose: the bag takes it, and the next test shows that
  // it is clamped when the frame is encoded.
  Option options[] = {FloatOption(L"ImageQuality", 5.0f), FloatOption(L"CompressionQuality", 0.5f),
                      BoolOption(L"Lossless", false), ByteOption(L"BitmapTransform", 0)};
  PROPBAG2 names[4] = {};
  VARIANT values[4];
  for (int i = 0; i < 4; ++i) {
    names[i].dwType = PROPBAG2_TYPE_DATA;
    // The type comes from the value itself, so the description and the VARIANT cannot disagree.
    names[i].vt = options[i].value.vt;
    names[i].pstrName = options[i].name;
    // A plain structure copy is enough because floats, booleans and bytes own no memory that would
    // need freeing.
    values[i] = options[i].value;
  }
  EXPECT_EQ(bag->Write(4, names, values), S_OK);
  Option nan = FloatOption(L"ImageQuality", std::nanf(""));
  // Uses names[0] again, which already describes ImageQuality as a float. A NaN compares false
  // with both ends of a range, so it cannot be clamped as 5.0 can.
  EXPECT_EQ(bag->Write(1, names, &nan.value), WINCODEC_ERR_VALUEOUTOFRANGE);
}

TEST(JxrEncode, QualityOutsideTheRangeIsClampedAndLosslessWins) {
  const FormatCase rgb{"24bppRGB", GUID_WICPixelFormat24bppRGB};
  const Image original = RandomImage(rgb, 40, 40, 3);
  auto encode = [&](std::vector<Option> options) {
    std::vector<uint8_t> bytes;
    // A fatal assertion needs a function returning void, so these lambdas use EXPECT and carry on.
    EXPECT_EQ(EncodeImages(CreateJxrEncoder, {original}, WithOptions(std::move(options)), &bytes), S_OK);
    return bytes;
  };
  auto decodes = [&](const std::vector<uint8_t>& bytes) {
    std::vector<Image> decoded;
    EXPECT_EQ(DecodeImages(CreateJxrDecoder, bytes, &decoded), S_OK);
    // If decoding produced nothing, an empty buffer is returned instead of indexing an empty
    // vector; the EXPECT above has recorded the failure by then.
    return decoded.empty() ? std::vector<uint8_t>() : decoded[0].pixels;
  };
  const auto off = BoolOption(L"Lossless", false);
  // 5.0 is clamped to the top quality, which gives exact pixels even with Lossless switched off.
  EXPECT_EQ(decodes(encode({FloatOption(L"ImageQuality", 5.0f), off})), original.pixels);
  EXPECT_EQ(decodes(encode({FloatOption(L"ImageQuality", 0.1f), BoolOption(L"Lossless", true)})),
            original.pixels);
  // Compares the files themselves: a quality of -0.3 has to produce the very bytes that 0.0 does.
  EXPECT_EQ(encode({FloatOption(L"ImageQuality", -0.3f), off}),
            encode({FloatOption(L"ImageQuality", 0.0f), off}));
  // The control for the checks above: at a middling quality this random image does change, so
  // exact pixels there are no accident.
  EXPECT_NE(decodes(encode({FloatOption(L"ImageQuality", 0.5f), off})), original.pixels);
}

// Alpha is kept exactly however coarsely the colours are quantised: random
// alpha has highpass bands that any quantiser above one would change.
TEST(JxrEncode, LossyQualitiesKeepAlphaExactly) {
  const FormatCase kWithAlpha[] = {
      {"32bppBGRA", GUID_WICPixelFormat32bppBGRA},
      {"64bppRGBA", GUID_WICPixelFormat64bppRGBA},
      {"64bppRGBAHalf", GUID_WICPixelFormat64bppRGBAHalf, 0, true},
      {"40bppCMYKAlpha", GUID_WICPixelFormat40bppCMYKAlpha},
  };
  for (const FormatCase& c : kWithAlpha) {
    const Image original = RandomImage(c, 48, 40, 5);
    const PixelFormatInfo& info = *FindPixelFormat(c.format);
    // Takes all channels to be equally wide, which holds for the four formats listed.
    const UINT pixelBytes = info.bitsPerPixel / 8, alphaBytes = info.bitsPerChannel / 8;
    // Byte offset of alpha within a pixel, from its place in the channel list: 3 for 32bppBGRA,
    // and 3 * 2 = 6 for 64bppRGBA. The format must have an 'A' in that list, or the pointer
    // difference means nothing.
    const UINT alphaAt = static_cast<UINT>(std::strchr(info.channels, 'A') - info.channels) * alphaBytes;
    for (float quality : {0.05f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << quality);
      std::vector<uint8_t> bytes;
      std::vector<Image> decoded;
      ASSERT_EQ(RoundTrip(CreateJxrEncoder, CreateJxrDecoder, {original},
                          WithOptions({FloatOption(L"ImageQuality", quality)}), &decoded, 0, &bytes),
                S_OK);
      ASSERT_EQ(decoded.size(), 1u);
      ASSERT_EQ(decoded[0].format, c.format);
      size_t differing = 0;
      // Steps from pixel to pixel over the whole buffer and takes no account of the stride, so
      // rows must not be padded. A width of 48 sees to that: even at five bytes a pixel a row is
      // 240 bytes, a multiple of 4.
      for (size_t at = alphaAt; at < original.pixels.size(); at += pixelBytes)
        differing += std::memcmp(&original.pixels[at], &decoded[0].pixels[at], alphaBytes) != 0;
      EXPECT_EQ(differing, 0u);
      EXPECT_NE(decoded[0].pixels, original.pixels);  // the colours were lossy
    }
  }
}

// BitmapTransform is stored, so the decoder shows the input turned and
// flipped as the option says: rotation clockwise first, then the flips.
TEST(JxrEncode, BitmapTransformIsShownByTheDecoder) {
  // The two sides differ, so a forgotten swap of width and height shows up in the size as well as
  // in the pixels.
  const FormatCase gray{"8bppGray", GUID_WICPixelFormat8bppGray};
  const Image original = RandomImage(gray, 5, 3, 9);
  auto at = [&](UINT x, UINT y) { return original.pixels[size_t{original.stride()} * y + x]; };
  // The low two bits count clockwise quarter turns, 0x8 mirrors left to right and 0x10 top to
  // bottom. So 0xB is three turns and then a horizontal flip, and 0x18 is both flips with no turn.
  for (uint8_t transform : {0x0, 0x1, 0x2, 0x3, 0x8, 0x10, 0x9, 0x11, 0xB, 0x18}) {
    SCOPED_TRACE(testing::Message() << "transform " << int(transform));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(
        EncodeImages(CreateJxrEncoder, {original},
                     WithOptions({BoolOption(L"Lossless", true), ByteOption(L"BitmapTransform", transform)}),
                     &bytes),
        S_OK);
    std::vector<Image> decoded;
    ASSERT_EQ(DecodeImages(CreateJxrDecoder, bytes, &decoded), S_OK);
    const Image& shown = decoded[0];
    // An odd number of quarter turns swaps the sides; two turns do not.
    const bool swapped = (transform & 1) != 0;
    ASSERT_EQ(shown.width, swapped ? 3u : 5u);
    ASSERT_EQ(shown.height, swapped ? 5u : 3u);
    for (UINT y = 0; y < shown.height; ++y) {
      for (UINT x = 0; x < shown.width; ++x) {
        // Undo the flips, then the quarter turns, to find the source pixel.
        UINT fx = (transform & 0x8) ? shown.width - 1 - x : x;
        UINT fy = (transform & 0x10) ? shown.height - 1 - y : y;
        UINT w = shown.width, h = shown.height;
        // With transform 1 the shown image is 3 wide and 5 high. Its pixel (0,0) maps back to x =
        // 0, y = 3 - 1 - 0 = 2, the bottom left of the 5x3 source, which is the corner a clockwise
        // turn brings to the top left.
        for (int turn = 0; turn < (transform & 3); ++turn) {  // one clockwise turn back
          // Both coordinates are worked out before either is stored, since each depends on the old
          // pair.
          const UINT px = fy, py = w - 1 - fx;
          fx = px, fy = py;
          // The next turn back starts from the less turned image, whose sides are the other way
          // round.
          std::swap(w, h);
        }
        EXPECT_EQ(shown.pixels[size_t{shown.stride()} * y + x], at(fx, fy)) << x << "," << y;
      }
    }
  }
}

TEST(JxrEncode, ResolutionAndProfileSurvive) {
  const FormatCase rgb{"24bppRGB", GUID_WICPixelFormat24bppRGB};
  Image original = RandomImage(rgb, 20, 10, 5);
  // The two resolutions differ, so storing them in the wrong order would be noticed.
  original.dpiX = 300;
  original.dpiY = 150;
  original.profiles = {IccProfile(600, 0x42)};
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreateJxrEncoder, CreateJxrDecoder, {original}, kLosslessSettings, &decoded), S_OK);
  EXPECT_DOUBLE_EQ(decoded[0].dpiX, 300);
  EXPECT_DOUBLE_EQ(decoded[0].dpiY, 150);
  EXPECT_EQ(decoded[0].profiles, original.profiles);
}

// Rows may come in any counts; libjxr still gets whole macroblock rows.
TEST(JxrEncode, RowsWrittenInOddCountsGiveTheSameFile) {
  const FormatCase bgra{"32bppBGRA", GUID_WICPixelFormat32bppBGRA};
  const Image original = RandomImage(bgra, 33, 50, 21);
  std::vector<uint8_t> whole;
  // The reference file, written by the shared helper with the same lossless option. The
  // hand-driven frame below has to match it byte for byte.
  ASSERT_EQ(EncodeImages(CreateJxrEncoder, {original}, kLosslessSettings, &whole), S_OK);

  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateJxrEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
  // The option must be in the bag before Initialize is given it.
  ASSERT_EQ(WriteOption(bag.get(), BoolOption(L"Lossless", true)), S_OK);
  ASSERT_EQ(frame->Initialize(bag.get()), S_OK);
  ASSERT_EQ(frame->SetSize(original.width, original.height), S_OK);
  GUID format = original.format;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  const UINT stride = original.stride();
  // Writes start at rows 0, 7, 14 and so on up to 49. The third one covers rows 14 to 20 and so
  // crosses the end of the first 16-row band, and the last one brings a single row.
  for (UINT y = 0, n = 7; y < original.height; y += n) {
    const UINT rows = std::min(n, original.height - y);
    ASSERT_EQ(frame->WritePixels(rows, stride, rows * stride, original.pixels.data() + size_t{stride} * y),
              S_OK);
  }
  // The frame is committed before the encoder that contains it.
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(encoder->Commit(), S_OK);
  EXPECT_EQ(stream->bytes(), whole);
}

// A real photograph, lossy: JxrDecApp reads every file, and the picture
// gets better with the quality.
TEST(JxrEncode, LossyPhotographQualityRisesWithImageQuality) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  if (!HaveJxrDecApp()) GTEST_SKIP() << "JxrDecApp (libjxr-tools) is not installed";
  std::vector<Image> photo;
  ASSERT_EQ(DecodeImages(CreateJxrDecoder, ReadFileBytes(CorpusDir() / "jxr/seagull.wdp"), &photo), S_OK);
  // The PSNR below compares three 8-bit samples per pixel in RGB order, so the photograph has to
  // decode to just that.
  ASSERT_EQ(photo[0].format, GUID_WICPixelFormat24bppRGB);
  TempDir dir;
  // Starts at zero, so the first quality is really held only to the 30 dB floor; the later ones
  // must also beat the one before. The qualities therefore have to stay in rising order.
  double previous = 0;
  size_t previousSize = 0;
  for (float quality : {0.15f, 0.4f, 0.9f}) {
    SCOPED_TRACE(testing::Message() << "quality " << quality);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(
        EncodeImages(CreateJxrEncoder, photo,
                     WithOptions({FloatOption(L"ImageQuality", quality), BoolOption(L"Lossless", false)}),
                     &bytes),
        S_OK);
    const auto path = dir / ("q" + std::to_string(int(quality * 100)) + ".jxr");
    WriteFileBytes(path, bytes);
    Reference ref;
    std::string why;
    ASSERT_TRUE(DecodeWithJxrDecApp(path, dir.path(), "", &ref, &why)) << why;
    ASSERT_EQ(ref.samples, 3u);
    // Measures our encoder through the pixels JxrDecApp decoded, so an error shared by our own
    // encoder and decoder cannot cancel out.
    const double psnr = Psnr8(photo[0].pixels, ref.pixels, 3, 3);
    EXPECT_GT(psnr, 30.0);
    EXPECT_GT(psnr, previous);
    EXPECT_GT(bytes.size(), previousSize);
    previous = psnr;
    previousSize = bytes.size();
  }
}

}  // namespace
}  // namespace vexmora::test

namespace vexmora::test {
namespace {

// Rows of an image up to a given one; past it, every read fails as a
// broken source's does.
class SourceFailingAt final : public SourceBase<IWICBitmapSource> {
 public:
  // Keeps a reference to the image, not a copy, so the image must outlive the source.
  SourceFailingAt(const Image& image, UINT failingRow) : image_(image), failingRow_(failingRow) {
    width_ = image.width;
    height_ = image.height;
    format_ = image.format;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    // A request reaching past the limit fails as a whole and copies nothing. With a limit of 30,
    // rows 16 to 31 are refused although 16 to 29 are good; a request ending exactly at row 30
    // still succeeds.
    if (static_cast<UINT>(rect.Y + rect.Height) > failingRow_) return WINCODEC_ERR_BADIMAGE;
    // Copies whole rows and does not look at the X or Width of the rectangle, so it serves
    // full-width requests only, with a stride at least as long as a row.
    const UINT bytes = image_.stride();
    for (INT y = 0; y < rect.Height; ++y)
      std::memcpy(buffer + size_t{stride} * y, image_.pixels.data() + size_t{bytes} * (rect.Y + y), bytes);
    return S_OK;
  }

 private:
  const Image& image_;
  // The number of readable rows, which is also the index of the first one that fails.
  UINT failingRow_;
};

// Bytes in allocated blocks as glibc counts them, read before and after a frame's life to find
// what was left behind.
size_t HeapInUse() { return mallinfo2().uordblks; }

// A frame given up halfway (released with rows missing, or its source
// failing) frees what libjxr holds, its coded tiles included, and leaves
// the stream uncommitted. libjxr cannot end an encode short of rows
// (tiled and frequency-order streams align to bytes only where a tile row
// ends), so the encoder finishes it into nothing.
TEST(JxrEncode, AFrameAbandonedHalfwayIsReleasedCleanly) {
  struct Size {
    UINT width, height;
  };
  for (const FormatCase& c : {FormatCase{"24bppBGR", GUID_WICPixelFormat24bppBGR},
                              FormatCase{"32bppBGRA", GUID_WICPixelFormat32bppBGRA}}) {
    // One tile, and tile rows of 1024 rows given up inside the second.
    for (const Size size : {Size{40, 50}, Size{512, 2100}}) {
      const Image original = RandomImage(c, size.width, size.height, 1);
      // 50 rows give 30, which is inside a macroblock row. 2100 give 1260, which is past the first
      // 1024-row tile row and inside the second.
      const UINT half = size.height * 3 / 5;
      for (const bool sourceFails : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " " << size.width << "x" << size.height
                                        << (sourceFails ? ", source fails" : ", released early"));
        // Read after the test image exists, so its pixels are in both readings. The block below
        // ends the life of encoder, stream and frame before the second reading, which may be
        // higher by less than 256 KiB.
        const size_t heapBefore = HeapInUse();
        {
          ComPtr<IWICBitmapEncoder> encoder;
          ComPtr<MemoryStream> stream;
          ASSERT_EQ(OpenEncoder(CreateJxrEncoder, &encoder, &stream), S_OK);
          ComPtr<IWICBitmapFrameEncode> frame;
          ASSERT_EQ(StartFrame(encoder.get(), original.width, original.height, original.format, &frame),
                    S_OK);
          if (sourceFails) {
            // The source fails at the same row at which the other variant stops writing, so both
            // give up at a comparable point.
            auto source = MakeCom<SourceFailingAt>(original, half);
            EXPECT_EQ(frame->WriteSource(source.get(), nullptr), WINCODEC_ERR_BADIMAGE);
            EXPECT_TRUE(FAILED(frame->Commit()));
          } else {
            ASSERT_EQ(
                frame->WritePixels(half, original.stride(), half * original.stride(), original.pixels.data()),
                S_OK);
            // Rows are still missing, so the commit is refused as coming in the wrong state.
            EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);
          }
          // Released before the encoder commits, so that the unfinished encode is wound up while
          // encoder and stream still exist.
          frame.reset();
          // An abandoned frame does not count as written, so the encoder has none to commit.
          EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_FRAMEMISSING);
          EXPECT_FALSE(stream->committed());
        }
        // The coded half of the larger image alone is megabytes.
        EXPECT_LT(HeapInUse(), heapBefore + (256u << 10));
      }
    }
  }
}

}  // namespace
}  // namespace vexmora::test

namespace vexmora::test {
namespace {

// A stream that takes only so many bytes, as a full disk does.
class FullDiskStream final : public WrappedMemoryStream {
 public:
  explicit FullDiskStream(uint64_t room) : room_(room) {}
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    ULONGLONG position = 0;
    // A seek of zero from the current place only asks where the stream stands.
    inner_->Seek(0, STREAM_SEEK_CUR, &position);
    // The limit is on position, not on the total written, so going back to fill in earlier bytes
    // still works. A write that would cross it is refused whole, and one ending exactly at the
    // limit is accepted.
    if (position + size > room_) return HresultFromWin32(ERROR_DISK_FULL);
    return inner_->Write(buffer, size, written);
  }

 private:
  uint64_t room_;
};

TEST(JxrEncode, AStreamThatFillsUpGivesItsOwnFailureCode) {
  const FormatCase c{"32bppBGRA", GUID_WICPixelFormat32bppBGRA};
  const Image original = RandomImage(c, 64, 64, 2);
  // The rooms make the failure come at different stages, from the very first byte onwards. Each
  // must be smaller than the coded image; the raw pixels are 64 * 64 * 4 = 16384 bytes of noise,
  // which compresses badly.
  for (uint64_t room : {0u, 100u, 2000u, 10000u}) {
    SCOPED_TRACE(testing::Message() << room << " bytes of room");
    ComPtr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(CreateJxrEncoder(encoder.put()), S_OK);
    // The temporary pointer to the stream goes away with this statement, so from here on the
    // stream lives by the encoder's own reference.
    ASSERT_EQ(encoder->Initialize(MakeCom<FullDiskStream>(room).get(), WICBitmapEncoderNoCache), S_OK);
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(StartFrame(encoder.get(), original.width, original.height, original.format, &frame), S_OK);
    const UINT stride = original.stride();
    // 40 rows are two and a half macroblock rows, and the next call brings the other 24. The full
    // stream may show up in either write or only at the commit, so hr carries the first failure
    // through all three.
    HRESULT hr = frame->WritePixels(40, stride, 40 * stride, original.pixels.data());
    if (SUCCEEDED(hr)) hr = frame->WritePixels(24, stride, 24 * stride, original.pixels.data() + 40 * stride);
    if (SUCCEEDED(hr)) hr = frame->Commit();
    EXPECT_EQ(hr, HresultFromWin32(ERROR_DISK_FULL));
    // Once failed, the frame stays failed, whatever comes after.
    if (FAILED(hr)) {
      EXPECT_TRUE(FAILED(frame->WritePixels(16, stride, 16 * stride, original.pixels.data())));
      EXPECT_TRUE(FAILED(frame->Commit()));
    }
  }
}

// Planar alpha goes through a temporary file; when that cannot grow (a file
// size limit here, a full temporary folder in use), the frame fails with the
// disk-full code instead of leaving an image without its alpha.
TEST(JxrEncode, AScratchFileThatCannotGrowFailsTheFrame) {
  const FormatCase c{"32bppBGRA", GUID_WICPixelFormat32bppBGRA};
  const Image original = RandomImage(c, 256, 256, 3);
  // The file size limit applies to a whole process and a lowered hard limit cannot normally be
  // raised again, so it is set in a child that exits afterwards.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process that exceeds the limit. Ignored, it lets the write
    // fail with an error that the encoder can report.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes are far too few for the alpha of a 256x256 image, which is 65536 bytes before
    // coding. The encoded output goes to memory, so the limit does not touch it.
    const rlimit limit{4096, 4096};
    // _exit leaves without running the exit handlers and stream flushes inherited from the test
    // process.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    std::vector<uint8_t> bytes;
    const HRESULT hr = EncodeImages(CreateJxrEncoder, {original}, {}, &bytes);
    // An assertion failing in the child would not be counted by the parent, so the outcome travels
    // as the exit code.
    _exit(hr == HresultFromWin32(ERROR_DISK_FULL) ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code and fails here, apart from an encode that merely
  // returned the wrong result.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the encode did not fail as a full disk; 2: no file size limit";
}

// Premultiplied files keep their format and every byte through a lossless re-encode.
TEST(JxrEncode, PremultipliedFilesReencodeLosslesslyBitExact) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  // One file each for 8-bit, 16-bit and float samples. The float one can pass only while its
  // samples fit in the 16 mantissa bits lossless keeps.
  const struct {
    const char* file;
    GUID format;
  } cases[] = {{"jxr/Format_RGBA8888_Premultiplied.jxr", GUID_WICPixelFormat32bppPBGRA},
               {"jxr/Format_RGBA64_Premultiplied.jxr", GUID_WICPixelFormat64bppPRGBA},
               {"jxr/Format_RGBA32FPx4_Premultiplied.jxr", GUID_WICPixelFormat128bppPRGBAFloat}};
  for (const auto& c : cases) {
    std::vector<Image> original, decoded;
    ASSERT_EQ(DecodeImages(CreateJxrDecoder, ReadFileBytes(CorpusDir() / c.file), &original), S_OK) << c.file;
    ASSERT_EQ(original.size(), 1u);
    // Makes sure the decoder reports the file as premultiplied in the first place; otherwise the
    // matching format after the re-encode would prove little.
    EXPECT_EQ(original[0].format, c.format) << c.file;
    ASSERT_EQ(RoundTrip(CreateJxrEncoder, CreateJxrDecoder, original, kLosslessSettings, &decoded), S_OK)
        << c.file;
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].format, c.format) << c.file;
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not two whole pixel
    // buffers.
    EXPECT_TRUE(decoded[0].pixels == original[0].pixels) << c.file;
  }
}

}  // namespace
}  // namespace vexmora::test
