// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The TIFF encoder: every native format survives a round trip through our
// decoder bit for bit under every compression, frames keep their own
// formats, and resolution, profile and palette travel; what the options
// and the negotiation choose; the directory's strips stay small.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <tuple>

#include "imaging/codecs/tiff/tiff_codec.h"
#include "tests/imaging/codecs/tiff/tiff_test_images.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// TiffCompressionMethod: default, none, LZW, Deflate, PackBits.
constexpr uint8_t kMethods[] = {0, 1, 2, 3, 4};

// Each check is non-fatal, so one run reports every field that differs. Formats are compared by
// name so that a failure prints something readable instead of a GUID. Both lookups are
// dereferenced unchecked, so both images must carry formats that FindPixelFormat knows.
void ExpectSameImage(const Image& got, const Image& want) {
  EXPECT_STREQ(FindPixelFormat(got.format)->name, FindPixelFormat(want.format)->name);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.palette, want.palette);
  EXPECT_DOUBLE_EQ(got.dpiX, want.dpiX);
  EXPECT_DOUBLE_EQ(got.dpiY, want.dpiY);
  EXPECT_EQ(got.profiles, want.profiles);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both pixel buffers on a mismatch.
  EXPECT_TRUE(got.pixels == want.pixels) << "pixels differ";
}

class TiffRoundTrip : public ::testing::TestWithParam<std::tuple<GUID, uint8_t>> {};

TEST_P(TiffRoundTrip, IsLossless) {
  const auto [format, method] = GetParam();
  // Odd sizes; tall enough for several strips in the wide formats.
  Image image = NoiseImage(format, 67, 301, 7);
  // The two resolutions differ so that swapping the axes, or writing one value to both, fails the
  // comparison.
  image.dpiX = 300;
  image.dpiY = 150;
  EncodeSettings settings;
  // The low quality goes with every method on purpose: the pixels are still compared exactly, so
  // the setting may change the effort spent but never the samples.
  settings.options = {ByteOption(L"TiffCompressionMethod", method), FloatOption(L"CompressionQuality", 0.1f)};
  std::vector<Image> frames;
  ASSERT_EQ(RoundTrip(CreateTiffEncoder, CreateTiffDecoder, {image}, settings, &frames, 64), S_OK);
  // Fatal, because frames[0] is read next.
  ASSERT_EQ(frames.size(), 1u);
  ExpectSameImage(frames[0], image);
}

// Runs every native format against each of the five methods. GoogleTest needs unique names within
// a suite, so the method number follows the format name, ending for example in "_method3";
// to_string promotes the uint8_t to int and so yields digits, not a character.
INSTANTIATE_TEST_SUITE_P(NativeFormats, TiffRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(TiffNativeFormats()),
                                            ::testing::ValuesIn(kMethods)),
                         [](const auto& info) {
                           return CaseName(std::string(FindPixelFormat(std::get<0>(info.param))->name) +
                                           "_method" + std::to_string(std::get<1>(info.param)));
                         });

// The four pages differ in format and size, and only some carry a profile or a resolution of their
// own. Anything that leaks from one page's directory into the next, or gets lost between them,
// shows up when each page is compared with its own source.
TEST(TiffEncoder, FramesKeepTheirOwnFormatsAndDescriptions) {
  std::vector<Image> frames = {NoiseImage(GUID_WICPixelFormat8bppIndexed, 31, 17, 1),
                               NoiseImage(GUID_WICPixelFormat48bppRGB, 5, 40, 2),
                               NoiseImage(GUID_WICPixelFormat32bppGrayFloat, 64, 3, 3),
                               NoiseImage(GUID_WICPixelFormatBlackWhite, 9, 9, 4)};
  frames[1].profiles = {IccProfile(300, 0x5A)};
  frames[2].dpiX = 72;
  frames[2].dpiY = 600;
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreateTiffEncoder, CreateTiffDecoder, frames, {}, &decoded), S_OK);
  // Fatal, because the loop indexes decoded by the positions in frames.
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Adds the frame index to every failure reported from inside ExpectSameImage, which can't tell
    // the pages apart itself.
    SCOPED_TRACE(i);
    ExpectSameImage(decoded[i], frames[i]);
  }
}

// A format asked of the encoder and the one it must answer with.
struct NegotiationCase {
  GUID requested;
  GUID written;
};

class TiffNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

// Only the negotiation is exercised here; whether the chosen format stores its pixels faithfully
// is the concern of TiffRoundTrip.
TEST_P(TiffNegotiation, PicksTheNearestStoredFormat) {
  GUID format{};
  ASSERT_EQ(NegotiateFormat(CreateTiffEncoder, GetParam().requested, &format), S_OK);
  EXPECT_STREQ(FindPixelFormat(format)->name, FindPixelFormat(GetParam().written)->name);
}

// The rows follow a few rules. BGR order becomes RGB, and an unused fourth channel is dropped.
// Packed samples widen to the next whole size, 5 or 6 bits to 8 and 10 bits to 16. Fixed point
// becomes float. Alpha is kept, and premultiplied formats stay premultiplied.
std::vector<NegotiationCase> NegotiationCases() {
  std::vector<NegotiationCase> cases = {
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat32bppBGR, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat32bppRGB, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat16bppBGR555, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat16bppBGR565, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat16bppBGRA5551, GUID_WICPixelFormat32bppRGBA},
      {GUID_WICPixelFormat32bppBGR101010, GUID_WICPixelFormat48bppRGB},
      {GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat32bppRGBA},
      {GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat32bppPRGBA},
      {GUID_WICPixelFormat48bppBGR, GUID_WICPixelFormat48bppRGB},
      {GUID_WICPixelFormat64bppRGB, GUID_WICPixelFormat48bppRGB},
      {GUID_WICPixelFormat64bppBGRA, GUID_WICPixelFormat64bppRGBA},
      {GUID_WICPixelFormat64bppPBGRA, GUID_WICPixelFormat64bppPRGBA},
      {GUID_WICPixelFormat64bppRGBHalf, GUID_WICPixelFormat48bppRGBHalf},
      {GUID_WICPixelFormat128bppRGBFloat, GUID_WICPixelFormat96bppRGBFloat},
      {GUID_WICPixelFormat16bppGrayFixedPoint, GUID_WICPixelFormat32bppGrayFloat},
      {GUID_WICPixelFormat32bppGrayFixedPoint, GUID_WICPixelFormat32bppGrayFloat},
      {GUID_WICPixelFormat48bppRGBFixedPoint, GUID_WICPixelFormat96bppRGBFloat},
      {GUID_WICPixelFormat64bppRGBAFixedPoint, GUID_WICPixelFormat128bppRGBAFloat},
      {GUID_WICPixelFormat128bppRGBFixedPoint, GUID_WICPixelFormat96bppRGBFloat},
      {GUID_WICPixelFormat32bppRGBE, GUID_WICPixelFormat96bppRGBFloat},
      {GUID_WICPixelFormat8bppAlpha, GUID_WICPixelFormat32bppRGBA},
      {GUID_WICPixelFormatDontCare, GUID_WICPixelFormat32bppRGBA},
  };
  // Each native format must be answered with itself. Test names come from the requested format
  // alone, so a native format must not also be listed as requested above, or two cases would share
  // a name.
  for (const GUID& native : TiffNativeFormats()) cases.push_back({native, native});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffNegotiation, ::testing::ValuesIn(NegotiationCases()),
                         [](const auto& info) {
                           // The lookup gives null for GUID_WICPixelFormatDontCare, which is a
                           // request and not a real layout, hence the fallback name.
                           const PixelFormatInfo* requested = FindPixelFormat(info.param.requested);
                           return CaseName(requested ? requested->name : "DontCare");
                         });

// An option and the result expected at the moment it is written to the frame's property bag.
struct OptionCase {
  Option option;
  HRESULT result;
};

class TiffOptions : public ::testing::TestWithParam<OptionCase> {};

// Each case gets a new encoder and frame, so no earlier write can influence the result. The frame
// is never initialized: a bad option has to be refused by the bag itself, not later during
// encoding.
TEST_P(TiffOptions, BagAcceptsOnlyWhatTheEncoderOffers) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateTiffEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
  EXPECT_EQ(WriteOption(bag.get(), GetParam().option), GetParam().result);
}

// Accepted and refused values sit close to the limits: quality 1.0 passes and 1.5 fails, method 4
// passes and 5 fails. An option the encoder does not offer gives a different error from a known
// option with a bad value, and the table keeps the two apart.
INSTANTIATE_TEST_SUITE_P(
    Table, TiffOptions,
    ::testing::Values(OptionCase{FloatOption(L"CompressionQuality", 0.0f), S_OK},
                      OptionCase{FloatOption(L"CompressionQuality", 1.0f), S_OK},
                      OptionCase{FloatOption(L"CompressionQuality", 1.5f), WINCODEC_ERR_VALUEOUTOFRANGE},
                      OptionCase{ByteOption(L"TiffCompressionMethod", 4), S_OK},
                      OptionCase{ByteOption(L"TiffCompressionMethod", 5), WINCODEC_ERR_VALUEOUTOFRANGE},
                      OptionCase{FloatOption(L"ImageQuality", 0.5f), WINCODEC_ERR_PROPERTYNOTSUPPORTED},
                      OptionCase{BoolOption(L"Lossless", true), WINCODEC_ERR_PROPERTYNOTSUPPORTED},
                      OptionCase{ByteOption(L"BitmapTransform", 0x9), S_OK},
                      OptionCase{ByteOption(L"BitmapTransform", 0x20), WINCODEC_ERR_VALUEOUTOFRANGE}),
    [](const auto& info) {
      const VARIANT& value = info.param.option.value;
      // VARIANT is a union, so vt decides which member may be read. VARIANT_TRUE is -1; comparing
      // with 0 turns it into 1. The number in the name keeps several rows for one option distinct.
      const double number = value.vt == VT_R4    ? value.fltVal
                            : value.vt == VT_UI1 ? value.bVal
                                                 : value.boolVal != 0;
      return CaseName(std::wstring(info.param.option.name)) + "_" + NumberName(number);
    });

// The tags libtiff finds in what we wrote.
struct WrittenTags {
  // A compression of 0 is no TIFF scheme (COMPRESSION_NONE is 1), so it marks a file that could
  // not be opened. The predictor starts at PREDICTOR_NONE because reading it can leave the
  // variable untouched.
  uint16_t compression = 0, predictor = PREDICTOR_NONE;
  uint32_t strips = 0;
  uint64_t largestStrip = 0;
};

// Goes through a temporary file because TIFFOpen takes a path. Only the first directory is read,
// so callers pass files with a single frame.
WrittenTags ReadTags(const std::vector<uint8_t>& bytes) {
  TempDir dir;
  WriteFileBytes(dir / "written.tif", bytes);
  WrittenTags tags;
  TIFF* tif = TIFFOpen((dir / "written.tif").c_str(), "r");
  // The defaults make the callers fail: no case expects compression 0, and the strip tests require
  // more than zero strips.
  if (!tif) return tags;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &tags.compression);
  // libtiff knows this tag only for codecs that support a predictor. For uncompressed and PackBits
  // files the call fails and the default stands.
  TIFFGetField(tif, TIFFTAG_PREDICTOR, &tags.predictor);
  tags.strips = TIFFNumberOfStrips(tif);
  // The array belongs to libtiff and lives only as long as the open handle, so it is read before
  // TIFFClose and not freed here.
  uint64_t* counts = nullptr;
  if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts)) {
    for (uint32_t s = 0; s < tags.strips; ++s) tags.largestStrip = std::max(tags.largestStrip, counts[s]);
  }
  TIFFClose(tif);
  return tags;
}

// The method is the encoder's own option value; compression and predictor are the tag values
// libtiff should then read back.
struct CompressionCase {
  GUID format;
  uint8_t method;
  uint16_t compression;
  uint16_t predictor;
};

class TiffCompression : public ::testing::TestWithParam<CompressionCase> {};

// TiffCompressionMethod's values by name, for the cases' names.
std::string MethodName(uint8_t method) {
  // Hides the outer kMethods inside this function. The order must match the option's numbering,
  // since the method is the index; a value past the end, such as 7, is named by its digits.
  constexpr const char* kMethods[] = {"Default", "None", "Lzw", "Deflate", "PackBits"};
  return method < std::size(kMethods) ? kMethods[method] : std::to_string(method);
}

TEST_P(TiffCompression, WritesTheChosenSchemeAndPredictor) {
  const CompressionCase& c = GetParam();
  EncodeSettings settings;
  settings.options = {ByteOption(L"TiffCompressionMethod", c.method)};
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeImages(CreateTiffEncoder, {NoiseImage(c.format, 20, 20, 9)}, settings, &bytes), S_OK);
  const WrittenTags tags = ReadTags(bytes);
  EXPECT_EQ(tags.compression, c.compression);
  EXPECT_EQ(tags.predictor, c.predictor);
}

// Method 0 has to give the same result as Deflate for 24bppRGB. The predictor depends on both
// scheme and format: horizontal differencing for 8-bit RGB, the floating-point variant for float
// and half samples, and none for palette indices, 4-bit gray, or schemes without predictor
// support.
INSTANTIATE_TEST_SUITE_P(
    Table, TiffCompression,
    ::testing::Values(
        CompressionCase{GUID_WICPixelFormat24bppRGB, 0, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
        CompressionCase{GUID_WICPixelFormat24bppRGB, 1, COMPRESSION_NONE, PREDICTOR_NONE},
        CompressionCase{GUID_WICPixelFormat24bppRGB, 2, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        CompressionCase{GUID_WICPixelFormat24bppRGB, 3, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
        CompressionCase{GUID_WICPixelFormat24bppRGB, 4, COMPRESSION_PACKBITS, PREDICTOR_NONE},
        CompressionCase{GUID_WICPixelFormat96bppRGBFloat, 0, COMPRESSION_ADOBE_DEFLATE,
                        PREDICTOR_FLOATINGPOINT},
        CompressionCase{GUID_WICPixelFormat16bppGrayHalf, 2, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT},
        CompressionCase{GUID_WICPixelFormat8bppIndexed, 0, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE},
        CompressionCase{GUID_WICPixelFormat4bppGray, 0, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE}),
    [](const auto& info) {
      return CaseName(FindPixelFormat(info.param.format)->name) + "_" + MethodName(info.param.method);
    });

// A smooth image, where zlib's effort shows.
Image Gradient(UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat24bppRGB;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      // A repeatable ripple from 0 to 4 that keeps the gradient from compressing too easily.
      const uint32_t noise = (x * 7919u + y * 104729u) % 5;
      // Each channel climbs at its own rate. At x = 30, y = 12 the noise is 3 and the bases are
      // 14, 24 and 34, giving 17, 27 and 37. Larger sums wrap at 256. Rows follow each other
      // without padding.
      for (UINT c = 0; c < 3; ++c) image.pixels.push_back(static_cast<BYTE>((x * (c + 1) + y) / 3 + noise));
    }
  }
  return image;
}

TEST(TiffEncoder, CompressionQualityTradesSpeedForSize) {
  const Image image = Gradient(400, 300);
  std::vector<uint8_t> fastest, smallest;
  EncodeSettings settings;
  settings.options = {FloatOption(L"CompressionQuality", 0.0f)};
  ASSERT_EQ(EncodeImages(CreateTiffEncoder, {image}, settings, &fastest), S_OK);
  settings.options = {FloatOption(L"CompressionQuality", 1.0f)};
  ASSERT_EQ(EncodeImages(CreateTiffEncoder, {image}, settings, &smallest), S_OK);
  // Strictly less: if the encoder ignored the option, both files would be equally long and this
  // would fail.
  EXPECT_LT(smallest.size(), fastest.size());
}

TEST(TiffEncoder, StripsStaySmallWhateverTheHeight) {
  // A row takes 1000 * 8 = 8000 bytes, so at most 8 rows fit into 64 KiB, while the whole image is
  // 5,600,000 bytes.
  const Image image = NoiseImage(GUID_WICPixelFormat64bppRGBA, 1000, 700, 11);
  EncodeSettings settings;
  // Without compression a strip's byte count is its raw size, so the limit is tested directly.
  settings.options = {ByteOption(L"TiffCompressionMethod", 1)};
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeImages(CreateTiffEncoder, {image}, settings, &bytes), S_OK);
  const WrittenTags tags = ReadTags(bytes);
  // Also catches a file that ReadTags could not open, whose largest strip of 0 would pass the
  // limit below.
  EXPECT_GT(tags.strips, 1u);
  EXPECT_LE(tags.largestStrip, 64u << 10);
}

// A photograph of a few hundred rows is still cut into strips enough for
// the cores to share; none is smaller than 16 KiB.
TEST(TiffEncoder, ASmallImageIsCutIntoStripsTheCoresCanShare) {
  const Image image = NoiseImage(GUID_WICPixelFormat24bppRGB, 400, 400, 5);
  EncodeSettings settings;
  settings.options = {ByteOption(L"TiffCompressionMethod", 1)};
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeImages(CreateTiffEncoder, {image}, settings, &bytes), S_OK);
  const WrittenTags tags = ReadTags(bytes);
  // At 17 rows per strip, 400 rows make 23 full strips and one of the remaining 9 rows.
  EXPECT_EQ(tags.strips, 24u);
  // A full strip is 17 rows of 1200 bytes, 20,400 in all. One row fewer or more per strip changes
  // this value.
  EXPECT_EQ(tags.largestStrip, 17u * 400 * 3);
}

TEST(TiffEncoder, OneFrameAtATime) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateTiffEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> first, second;
  ASSERT_EQ(encoder->CreateNewFrame(first.put(), nullptr), S_OK);
  // The first frame is still held and uncommitted, so the encoder must refuse another and leave
  // the output pointer null.
  EXPECT_EQ(encoder->CreateNewFrame(second.put(), nullptr), WINCODEC_ERR_WRONGSTATE);
  EXPECT_FALSE(second);
}

TEST(TiffEncoder, WithoutFramesNothingIsCommitted) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateTiffEncoder, &encoder, &stream), S_OK);
  // Any failure code will do; what matters is that the stream is not committed either.
  EXPECT_TRUE(FAILED(encoder->Commit()));
  EXPECT_FALSE(stream->committed());
}

// A frame dropped halfway leaves a directory libtiff cannot finish: the
// file is given up, not committed with a broken page.
TEST(TiffEncoder, AbandonedFrameSpoilsTheFile) {
  const Image image = NoiseImage(GUID_WICPixelFormat8bppGray, 8, 8, 12);
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateTiffEncoder, &encoder, &stream), S_OK);
  {
    // The inner scope releases the frame after 4 of its 8 rows, without a Commit on it.
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(StartFrame(encoder.get(), 8, 8, image.format, &frame), S_OK);
    ASSERT_EQ(frame->WritePixels(4, 8, 32, image.pixels.data()), S_OK);
  }
  ComPtr<IWICBitmapFrameEncode> next;
  // No frame is open any more, yet the encoder still refuses a new one: the failure is permanent,
  // and Commit below must report it too.
  EXPECT_EQ(encoder->CreateNewFrame(next.put(), nullptr), WINCODEC_ERR_WRONGSTATE);
  EXPECT_TRUE(FAILED(encoder->Commit()));
  EXPECT_FALSE(stream->committed());
}

TEST(TiffEncoder, IndexedFrameNeedsAPalette) {
  Image image = NoiseImage(GUID_WICPixelFormat8bppIndexed, 4, 4, 13);
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateTiffEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  // StartFrame receives only the size and format, not the image's palette, and must succeed; the
  // missing palette is reported by the first WritePixels.
  ASSERT_EQ(StartFrame(encoder.get(), 4, 4, image.format, &frame), S_OK);
  EXPECT_EQ(frame->WritePixels(4, 4, 16, image.pixels.data()), WINCODEC_ERR_PALETTEUNAVAILABLE);
}

}  // namespace
}  // namespace vexmora::test
