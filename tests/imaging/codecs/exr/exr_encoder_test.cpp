// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR encoder: each format it writes comes back bit for bit with its
// resolution, the file is ZIP-compressed and the library reads it, other
// formats settle on the nearest half or float one, straight alpha is stored
// premultiplied, and a failed write of the stream fails the image.

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/sample_math.h"
#include "tests/imaging/codecs/exr/exr_fixtures.h"
#include "tests/support/codec_harness.h"

namespace vexmora::test {
namespace {

// An image of the fixture's samples in format; padding holds 1.0, as the decoder fills it.
Image SampleImage(const GUID& format, UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  // The format must be one FindPixelFormat knows, since its result is dereferenced unchecked.
  const PixelFormatInfo& info = *FindPixelFormat(format);
  const unsigned samples = info.ChannelCount();
  const bool half = info.sample == SampleType::Half;
  image.pixels.resize(size_t{image.stride()} * height);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      for (unsigned c = 0; c < samples; ++c) {
        // Padding is decided by the channel letter, not by its index, because FixtureSample would
        // give index 3 its alpha pattern instead of 1.0.
        const float v = info.channels[c] == 'X' ? 1.0f : FixtureSample(x, y, c);
        // Rows are a stride apart and samples are interleaved within a row. With three half
        // samples a pixel, sample 1 of pixel 2 lies (2 * 3 + 1) * 2 = 14 bytes into its row.
        BYTE* at =
            image.pixels.data() + size_t{image.stride()} * y + (size_t{x} * samples + c) * (half ? 2 : 4);
        if (half) {
          // The fixture's values are quarters between -1 and 4.5, which half holds exactly, so the
          // conversion loses nothing and bit-for-bit comparison stays fair.
          const uint16_t h = FloatToHalf(v);
          std::memcpy(at, &h, 2);
        } else {
          std::memcpy(at, &v, 4);
        }
      }
    }
  }
  return image;
}

class ExrWrite : public ::testing::TestWithParam<GUID> {};

// Checks each file twice: through the codec's own decoder, and through the OpenEXR library, which
// would expose an error that encoder and decoder share and so cancel out.
TEST_P(ExrWrite, RoundTripsExactlyWithResolutionAsZip) {
  // ZIP compresses 16 scan lines at a time, so 21 rows make one full block and a short one of 5.
  Image original = SampleImage(GetParam(), 37, 21);
  // The two resolutions differ, so swapping them or using one for both axes would fail the checks
  // below.
  original.dpiX = 150;
  original.dpiY = 300;
  std::vector<Image> decoded;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(RoundTrip(CreateExrEncoder, CreateExrDecoder, {original}, {}, &decoded, 5, &bytes), S_OK);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].format, original.format);
  // This compares whole buffers, padding included, so the 1.0 that SampleImage puts in padding
  // samples has to match what the decoder fills in.
  EXPECT_EQ(decoded[0].pixels, original.pixels);
  EXPECT_DOUBLE_EQ(decoded[0].dpiX, 150);
  EXPECT_DOUBLE_EQ(decoded[0].dpiY, 300);
  int width = 0, height = 0;
  EXPECT_EQ(ReadWithLibrary(bytes, &width, &height), RgbaOf(original));
  EXPECT_EQ(ExrCompressionOf(bytes), Imf::ZIP_COMPRESSION);
  // The frames are scRGB, and the file says so: BT.709 primaries, D65 white.
  const auto chromaticities = ExrChromaticitiesOf(bytes);
  // Stops the test here when the attribute is absent, as the loop below dereferences the optional.
  ASSERT_TRUE(chromaticities.has_value());
  const std::array<float, 8> bt709{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
  for (size_t i = 0; i < bt709.size(); ++i) EXPECT_NEAR((*chromaticities)[i], bt709[i], 1e-4f) << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExrWrite,
                         ::testing::Values(GUID_WICPixelFormat48bppRGBHalf, GUID_WICPixelFormat64bppPRGBAHalf,
                                           GUID_WICPixelFormat128bppRGBFloat,
                                           GUID_WICPixelFormat128bppPRGBAFloat,
                                           GUID_WICPixelFormat16bppGrayHalf,
                                           GUID_WICPixelFormat32bppGrayFloat),
                         [](const auto& info) { return std::string(FindPixelFormat(info.param)->name); });

// Eight-bit integer formats go to half and the 10-bit and 16-bit ones to float. Straight alpha
// becomes premultiplied alpha of the same or a wider sample type, and the half and float RGB
// formats without alpha at the end of the table are kept as requested.
TEST(ExrEncoder, OtherFormatsSettleOnHalfOrFloatKeepingAlpha) {
  const struct {
    GUID requested, negotiated;
  } cases[] = {
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat48bppRGBHalf},
      {GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat16bppGrayHalf},
      {GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat32bppGrayFloat},
      {GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat64bppPRGBAHalf},
      {GUID_WICPixelFormat64bppRGBAHalf, GUID_WICPixelFormat64bppPRGBAHalf},
      {GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat128bppRGBFloat},
      {GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat128bppPRGBAFloat},
      {GUID_WICPixelFormat128bppRGBAFloat, GUID_WICPixelFormat128bppPRGBAFloat},
      {GUID_WICPixelFormat32bppBGR101010, GUID_WICPixelFormat128bppRGBFloat},
      {GUID_WICPixelFormat64bppRGBHalf, GUID_WICPixelFormat64bppRGBHalf},
      {GUID_WICPixelFormat96bppRGBFloat, GUID_WICPixelFormat96bppRGBFloat},
  };
  for (const auto& c : cases) {
    GUID negotiated{};
    ASSERT_EQ(NegotiateFormat(CreateExrEncoder, c.requested, &negotiated), S_OK);
    EXPECT_EQ(negotiated, c.negotiated) << FindPixelFormat(c.requested)->name;
  }
}

// Pixel (1, 0) has red 7 / 4 - 1 = 0.75 and alpha 0.25 + 0.25 = 0.5, so the file must hold red
// 0.375 beside an unchanged alpha of 0.5. The library does the reading, so the values compared are
// those stored, with no decoder of the codec in between.
TEST(ExrEncoder, StraightAlphaIsStoredPremultiplied) {
  const Image straight = SampleImage(GUID_WICPixelFormat128bppRGBAFloat, 8, 4);
  ComPtr<IWICBitmap> source;
  ASSERT_EQ(CreateBitmapFromMemory(straight.width, straight.height, straight.format, straight.stride(),
                                   static_cast<UINT>(straight.pixels.size()),
                                   const_cast<BYTE*>(straight.pixels.data()), source.put()),
            S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeSource(CreateExrEncoder, source.get(), &bytes), S_OK);
  int width = 0, height = 0;
  const std::vector<float> stored = ReadWithLibrary(bytes, &width, &height);
  const std::vector<float> given = RgbaOf(straight);
  for (size_t p = 0; p < given.size() / 4; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(stored[p * 4 + c], given[p * 4 + c] * given[p * 4 + 3]);
    EXPECT_FLOAT_EQ(stored[p * 4 + 3], given[p * 4 + 3]);
  }
}

// A memory stream whose writes fail from the given one on (counting from 1; 0: none fails).
class FailingWrites final : public WrappedMemoryStream {
 public:
  explicit FailingWrites(uint64_t failFrom) : failFrom_(failFrom) {}
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    // Counts the call before deciding its fate, so refused writes are counted too. With failFrom
    // 3, writes 1 and 2 reach the inner stream, and the third and all later ones are refused
    // without touching it.
    ++writes_;
    if (failFrom_ && writes_ >= failFrom_) return HresultFromWin32(ERROR_DISK_FULL);
    return inner_->Write(buffer, size, written);
  }
  uint64_t writes() const { return writes_; }

 private:
  uint64_t failFrom_;
  uint64_t writes_ = 0;
};

// Runs a whole encode in the order WIC asks for: initialize, start the frame, write pixels, commit
// the frame, then commit the encoder. It returns the first failure, so a caller sees the stream's
// error whichever step reports it.
HRESULT EncodeTo(IStream* stream, const Image& image) {
  ComPtr<IWICBitmapEncoder> encoder;
  if (HRESULT hr = CreateExrEncoder(encoder.put()); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->Initialize(stream, WICBitmapEncoderNoCache); FAILED(hr)) return hr;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (HRESULT hr = StartFrame(encoder.get(), image.width, image.height, image.format, &frame); FAILED(hr))
    return hr;
  const UINT stride = image.stride();
  if (HRESULT hr = frame->WritePixels(image.height, stride, stride * image.height, image.pixels.data());
      FAILED(hr))
    return hr;
  if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr;
  return encoder->Commit();
}

TEST(ExrEncoder, AStreamThatFailsAnyWriteFailsTheImageWithItsCode) {
  const Image original = SampleImage(GUID_WICPixelFormat128bppPRGBAFloat, 64, 64);
  ComPtr<FailingWrites> counting = MakeCom<FailingWrites>(0);
  // A first run with no failure counts the writes of this image. The runs below rely on the
  // encoder issuing the same writes for the same pixels.
  ASSERT_EQ(EncodeTo(counting.get(), original), S_OK);
  const uint64_t writes = counting->writes();
  // More than three writes keep the chosen positions apart: 4 gives 1, 2 and 4, while 3 would give
  // 1, 1 and 3.
  ASSERT_GT(writes, 3u);
  // The first write (the header), one among the chunks, and the last: the
  // chunk offsets, written when the library closes the file.
  for (uint64_t failing : {uint64_t{1}, writes / 2, writes}) {
    SCOPED_TRACE(testing::Message() << "write " << failing << " of " << writes << " fails");
    // Each run gets a new stream, because the write counter is never reset.
    EXPECT_EQ(EncodeTo(MakeCom<FailingWrites>(failing).get(), original), HresultFromWin32(ERROR_DISK_FULL));
  }
}

}  // namespace
}  // namespace vexmora::test
