// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// AVIF through our encoder and decoder: a table of depths, alpha and
// quality, exact where lossless at 8 bits, within 12-bit rounding at 16,
// and above a PSNR bound when lossy; the sniff; damaged and oversized
// files, and item locations libavif would hold beyond the budget, refused.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/codecs/avif/avif_boxes.h"
#include "imaging/codecs/avif/avif_codec.h"
#include "imaging/pixels/limits.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Smooth ramps with a little texture, and alpha from clear to opaque.
Image Ramps(const GUID& format, UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  // The lookup is dereferenced unchecked, so the format has to be one the pixel table knows.
  const PixelFormatInfo& info = *FindPixelFormat(format);
  const UINT channels = info.ChannelCount();
  const bool deep = info.bitsPerChannel > 8;
  const double top = deep ? 65535.0 : 255.0;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      // Both sides must be at least 2: a side of 1 would divide zero by zero and hand lround a
      // NaN.
      const double u = double(x) / (width - 1), v = double(y) / (height - 1);
      // Channels take these by position, so the fourth, alpha, runs from 0.25 at the top left to
      // 1.0 at the bottom right. The third stays between 0.4 and 0.6. With all four inside 0 to 1,
      // the scaled sample cannot overflow its byte or 16-bit word.
      const double values[4] = {u, v, 0.5 + 0.1 * std::sin(double(x + y) / 3.0), 0.25 + 0.75 * u * v};
      for (UINT c = 0; c < channels; ++c) {
        const auto sample = static_cast<uint32_t>(std::lround(values[c] * top));
        // Deep samples go in low byte first, the order Compare reads them back in, and rows follow
        // each other without padding.
        image.pixels.push_back(static_cast<BYTE>(sample));
        if (deep) image.pixels.push_back(static_cast<BYTE>(sample >> 8));
      }
    }
  }
  return image;
}

// What Compare measures, held against the worst and minPsnr of a RoundTripCase.
struct Samples {
  double worst = 0;  // largest difference, in the format's units
  double psnr = 0;   // dB
};

// Both images must share format and size: a alone decides the sample width and the count, and b is
// indexed by them. The round-trip test asserts this before it calls.
Samples Compare(const Image& a, const Image& b) {
  const bool deep = FindPixelFormat(a.format)->bitsPerChannel > 8;
  const double top = deep ? 65535.0 : 255.0;
  Samples s;
  double squares = 0;
  const size_t count = deep ? a.pixels.size() / 2 : a.pixels.size();
  for (size_t i = 0; i < count; ++i) {
    // The shift binds tighter than the or, so bytes 0x34, 0x12 join as 0x1234.
    const double x = deep ? a.pixels[2 * i] | a.pixels[2 * i + 1] << 8 : a.pixels[i];
    const double y = deep ? b.pixels[2 * i] | b.pixels[2 * i + 1] << 8 : b.pixels[i];
    s.worst = std::max(s.worst, std::fabs(x - y));
    squares += (x - y) * (x - y);
  }
  const double mse = squares / static_cast<double>(count);
  // Identical images have no error to divide by, so 1000 stands in for an infinite ratio; a case
  // with minPsnr 1000 therefore demands equality. For scale, 8-bit samples all off by one give an
  // mse of 1 and 10 * log10(65025), about 48.1 dB.
  s.psnr = mse == 0 ? 1000.0 : 10.0 * std::log10(top * top / mse);
  return s;
}

// One row of the table: what to encode and how far the decoded samples may stray. Both bounds
// apply, as worst catches a single bad sample that an average would hide.
struct RoundTripCase {
  const char* name;
  GUID format;
  bool lossless;
  float quality;
  double worst;    // most a sample may move
  double minPsnr;  // dB
};

class AvifRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(AvifRoundTrip, ComesBackInItsFormatWithinItsBounds) {
  const RoundTripCase& c = GetParam();
  // Both sides are odd, so the last column and row do not fill a 2x2 block.
  const Image original = Ramps(c.format, 37, 23);
  EncodeSettings settings;
  // Both options are set in each case. The lossless rows also carry quality 0.9, so their bounds
  // hold only if Lossless overrides the quality.
  settings.options = {FloatOption(L"ImageQuality", c.quality), BoolOption(L"Lossless", c.lossless)};
  std::vector<uint8_t> avif;
  ASSERT_EQ(EncodeImages(CreateAvifEncoder, {original}, settings, &avif), S_OK);
  std::vector<Image> frames;
  // Read in bands of 5 rows; 23 rows leave a last band of 3.
  ASSERT_EQ(DecodeImages(CreateAvifDecoder, avif, &frames, 5), S_OK);
  ASSERT_EQ(frames.size(), 1u);
  const Image& back = frames[0];
  // These are assertions rather than expectations because Compare would index past the shorter
  // buffer if the sizes or formats differed.
  ASSERT_EQ(back.width, original.width);
  ASSERT_EQ(back.height, original.height);
  ASSERT_EQ(back.format, original.format);
  const Samples s = Compare(original, back);
  EXPECT_LE(s.worst, c.worst);
  EXPECT_GE(s.psnr, c.minPsnr);
  // Rectangles in any order give what the whole image holds.
  ComPtr<IWICBitmapDecoder> decoder;
  // A second decoder on the same bytes, so the rectangles are not served by the frame that already
  // gave up the whole image.
  ASSERT_EQ(OpenDecoder(CreateAvifDecoder, avif, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // The division gives bytes per pixel and is exact for the formats in the table: 24 bits are 3
  // bytes, 64 bits are 8.
  EXPECT_TRUE(RectsMatchWhole(frame.get(), back, FindPixelFormat(back.format)->bitsPerPixel / 8));
}

// 12-bit lossless keeps 16-bit samples to within half a 12-bit step.
constexpr double kTwelveBitStep = 65535.0 / 4095.0;

// A worst of 0 with 1000 dB asks for identical pixels, which quality 1.0 must reach even without
// Lossless. At 16 bits the step is about 16.004, so half a step plus 1 is about 9.002 and whole
// samples may differ by up to 9.
INSTANTIATE_TEST_SUITE_P(
    DepthsAndAlpha, AvifRoundTrip,
    testing::Values(RoundTripCase{"bgr8_lossless", GUID_WICPixelFormat24bppBGR, true, 0.9f, 0, 1000},
                    RoundTripCase{"bgra8_lossless", GUID_WICPixelFormat32bppBGRA, true, 0.9f, 0, 1000},
                    RoundTripCase{"bgra8_quality1", GUID_WICPixelFormat32bppBGRA, false, 1.0f, 0, 1000},
                    RoundTripCase{"rgb16_lossless", GUID_WICPixelFormat48bppRGB, true, 0.9f,
                                  kTwelveBitStep / 2 + 1, 70},
                    RoundTripCase{"rgba16_lossless", GUID_WICPixelFormat64bppRGBA, true, 0.9f,
                                  kTwelveBitStep / 2 + 1, 70},
                    RoundTripCase{"bgr8_q09", GUID_WICPixelFormat24bppBGR, false, 0.9f, 12, 40},
                    RoundTripCase{"bgra8_q05", GUID_WICPixelFormat32bppBGRA, false, 0.5f, 40, 32},
                    RoundTripCase{"rgba16_q09", GUID_WICPixelFormat64bppRGBA, false, 0.9f, 3000, 40}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Lower quality writes fewer bytes: the quality reaches the quantiser.
TEST(AvifEncoder, QualityOrdersTheSize) {
  const Image original = Ramps(GUID_WICPixelFormat24bppBGR, 64, 48);
  // Starts at the largest size so that the first file passes. The qualities must stay in
  // descending order, since each file is compared with the one before it and an equal size fails.
  size_t previous = SIZE_MAX;
  for (const float quality : {1.0f, 0.9f, 0.5f, 0.1f}) {
    EncodeSettings settings;
    settings.options = {FloatOption(L"ImageQuality", quality)};
    std::vector<uint8_t> avif;
    ASSERT_EQ(EncodeImages(CreateAvifEncoder, {original}, settings, &avif), S_OK);
    EXPECT_LT(avif.size(), previous) << "quality " << quality;
    previous = avif.size();
  }
}

TEST(AvifEncoder, RefusesOptionsItDoesNotOffer) {
  ComPtr<IWICBitmapEncoder> encoder;
  ASSERT_EQ(OpenEncoder(CreateAvifEncoder, &encoder), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
  // The name is known but 1.5 lies outside its range, which is a different error from the unknown
  // name below.
  EXPECT_EQ(WriteOption(bag.get(), FloatOption(L"ImageQuality", 1.5f)), WINCODEC_ERR_VALUEOUTOFRANGE);
  EXPECT_EQ(WriteOption(bag.get(), FloatOption(L"CompressionQuality", 0.5f)),
            WINCODEC_ERR_PROPERTYNOTSUPPORTED);
  // An accepted option shows that the two refusals come from the values written and not from a bag
  // that refuses everything.
  EXPECT_EQ(WriteOption(bag.get(), BoolOption(L"Lossless", true)), S_OK);
}

struct SniffCase {
  const char* name;
  std::vector<BYTE> head;
  bool avif;
};

// Builds 16 bytes: a big-endian box size, the type, the major brand and a zero minor version. The
// default size of 28 is more than the bytes present, so the sniff has to accept a head cut off
// before its box ends. Both strings must have at least four characters.
std::vector<BYTE> Head(const char* box, const char* brand, uint8_t size = 0x1c) {
  std::vector<BYTE> head = {0, 0, 0, size};
  head.insert(head.end(), box, box + 4);
  head.insert(head.end(), brand, brand + 4);
  head.insert(head.end(), {0, 0, 0, 0});
  return head;
}

class AvifSniff : public testing::TestWithParam<SniffCase> {};

TEST_P(AvifSniff, KnowsItsBrands) {
  const SniffCase& c = GetParam();
  EXPECT_EQ(LooksLikeAvif(c.head.data(), c.head.size()), c.avif);
}

// A size of 8 covers only the size and type fields, leaving no room for a brand even though one
// follows. The short head has 10 bytes and ends halfway through its brand.
INSTANTIATE_TEST_SUITE_P(
    Heads, AvifSniff,
    testing::Values(SniffCase{"image", Head("ftyp", "avif"), true},
                    SniffCase{"sequence", Head("ftyp", "avis"), true},
                    SniffCase{"heic", Head("ftyp", "heic"), false},
                    SniffCase{"mp4", Head("ftyp", "isom"), false},
                    SniffCase{"not_ftyp", Head("moov", "avif"), false},
                    SniffCase{"box_too_small", Head("ftyp", "avif", 8), false},
                    SniffCase{"short", {0, 0, 0, 0x1c, 'f', 't', 'y', 'p', 'a', 'v'}, false}),
    [](const testing::TestParamInfo<SniffCase>& info) { return std::string(info.param.name); });

// The base file for the tests below. They rely on its 40x30 size for the limits, and on its alpha
// channel, which makes a second item beside the colour.
std::vector<uint8_t> SmallAvif() {
  std::vector<uint8_t> avif;
  EncodeImages(CreateAvifEncoder, {Ramps(GUID_WICPixelFormat32bppBGRA, 40, 30)}, {}, &avif);
  return avif;
}

// A file cut short anywhere is a failure, when opened or when its pixels are read.
TEST(AvifDecoder, RefusesTruncatedFiles) {
  const std::vector<uint8_t> avif = SmallAvif();
  // Keeps the fixed cuts, the longest being 150 bytes, well inside the file, so each one really
  // shortens it.
  ASSERT_GT(avif.size(), 200u);
  for (const size_t keep :
       {size_t{0}, size_t{11}, size_t{40}, size_t{150}, avif.size() / 2, avif.size() - 1}) {
    const std::vector<uint8_t> cut(avif.begin(), avif.begin() + static_cast<std::ptrdiff_t>(keep));
    std::vector<Image> frames;
    EXPECT_TRUE(FAILED(DecodeImages(CreateAvifDecoder, cut, &frames))) << keep << " bytes";
  }
}

// Damaged box headers: the first box's size past the end, the meta box's type.
TEST(AvifDecoder, RefusesDamagedBoxes) {
  const std::vector<uint8_t> avif = SmallAvif();
  std::vector<uint8_t> hugeBox = avif;
  // The size is big-endian, so changing its top byte claims a box of about 2 GB.
  hugeBox[0] = 0x7f;
  std::vector<uint8_t> noMeta = avif;
  // The second box begins where the first one's stated size ends, and its type follows its own
  // 4-byte size.
  const uint32_t ftypSize = uint32_t{avif[0]} << 24 | uint32_t{avif[1]} << 16 | avif[2] << 8 | avif[3];
  // Pins the layout the next write depends on: if another box came second, the damage would miss
  // meta and the case would test something else.
  ASSERT_EQ(std::string(avif.begin() + ftypSize + 4, avif.begin() + ftypSize + 8), "meta");
  noMeta[ftypSize + 4] = 'x';
  for (const auto& bad : {hugeBox, noMeta}) {
    std::vector<Image> frames;
    EXPECT_TRUE(FAILED(DecodeImages(CreateAvifDecoder, bad, &frames)));
  }
}

// Writes the low size bytes of v, most significant first: 0x0102 with size 2 gives 01, 02.
void AppendBig(std::vector<uint8_t>* b, uint64_t v, size_t size) {
  for (size_t i = size; i-- > 0;) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// SmallAvif's ftyp, then a meta holding only an iloc whose items each state
// extentsEach extents with offsets and lengths of no bytes; it says it has
// stated items.
std::vector<uint8_t> FreeExtents(uint16_t items, uint16_t extentsEach, uint16_t stated = 0) {
  const std::vector<uint8_t> avif = SmallAvif();
  const size_t ftypSize = size_t{avif[0]} << 24 | size_t{avif[1]} << 16 | size_t{avif[2]} << 8 | avif[3];
  std::vector<uint8_t> iloc = {0, 0, 0, 0, 0x00, 0x00};  // version 0; no offset, length or base bytes
  // A stated count of 0 means the honest one; any other value lets the header disagree with the
  // entries that follow.
  AppendBig(&iloc, stated != 0 ? stated : items, 2);
  for (uint16_t id = 1; id <= items; ++id) {
    AppendBig(&iloc, id, 2);
    AppendBig(&iloc, 0, 2);  // data reference
    // With offsets and lengths of zero bytes, extents add nothing after this count. An item
    // therefore costs 6 bytes whatever it claims, and 40 items take 240.
    AppendBig(&iloc, extentsEach, 2);
  }
  std::vector<uint8_t> file(avif.begin(), avif.begin() + static_cast<std::ptrdiff_t>(ftypSize));
  // Box header, version and flags, then the whole iloc box. For 40 items the iloc payload is 6 + 2
  // + 240 = 248 bytes, its box 256 and meta 268.
  AppendBig(&file, 8 + 4 + 8 + iloc.size(), 4);
  file.insert(file.end(), {'m', 'e', 't', 'a', 0, 0, 0, 0});
  AppendBig(&file, 8 + iloc.size(), 4);
  file.insert(file.end(), {'i', 'l', 'o', 'c'});
  file.insert(file.end(), iloc.begin(), iloc.end());
  return file;
}

TEST(AvifBoxes, CountsTheItemLocationsIlocStates) {
  // The colour item and its alpha, an extent each.
  EXPECT_EQ(avif::CountItemLocations(SmallAvif()).items, 2u);
  EXPECT_EQ(avif::CountItemLocations(SmallAvif()).extents, 2u);
  // 2,621,400 extents claimed by 240 bytes of entries: the count must come from the stated
  // numbers, not from the file's length.
  const avif::ItemLocationCount free = avif::CountItemLocations(FreeExtents(40, 65535));
  EXPECT_EQ(free.items, 40u);
  EXPECT_EQ(free.extents, 40u * 65535u);
  // More items stated than iloc holds: what a reader walking it reaches.
  EXPECT_EQ(avif::CountItemLocations(FreeExtents(4, 65535, 40)).extents, 4u * 65535u);
}

// Forty items of 65,535 extents, 240 bytes of iloc, would have libavif
// hold 84 MB.
TEST(AvifDecoder, RefusesItemLocationsBeyondTheBudget) {
  // 64 MB lies between the two files: 84 MB for 2,621,400 extents is 32 bytes each, so the
  // four-item file below needs only about 8.4 MB.
  ScopedLimits scoped({.maxMemory = 64ull << 20});
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateAvifDecoder, FreeExtents(40, 65535), &frames),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  // This file has no image to decode, so success is not expected, only that the budget is not what
  // stops it.
  EXPECT_NE(DecodeImages(CreateAvifDecoder, FreeExtents(4, 65535), &frames),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}

struct LimitCase {
  const char* name;
  ImageLimits limits;
};

class AvifLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(AvifLimits, RefusesImagesBeyondThem) {
  // Encoded before the limits are narrowed, so that they bear on the decoder alone.
  const std::vector<uint8_t> avif = SmallAvif();
  ScopedLimits scoped(GetParam().limits);
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateAvifDecoder, avif, &frames), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}

// The image has 1,200 pixels and a longer side of 40, so 39 misses by one. Its BGRA output is
// 4,800 bytes and would fit in 8,000, so the memory case passes only if the decoder counts more
// than the output pixels.
INSTANTIATE_TEST_SUITE_P(Limits, AvifLimits,
                         testing::Values(LimitCase{"pixels", {.maxPixels = 1000}},
                                         LimitCase{"dimension", {.maxDimension = 39}},
                                         LimitCase{"memory", {.maxMemory = 8000}}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vexmora::test
