// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL codec over memory: every format it writes comes back bit for
// bit when lossless and close when lossy, an ICC profile and the HDR colour
// encodings come back as the frame's profile and meaning, the sniff knows
// both signatures, and damaged or oversized files are refused.

#include "imaging/codecs/jxl/jxl_codec.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/pq_source.h"
#include "tests/support/codec_harness.h"

namespace vexmora::test {
namespace {

// A smooth sample in [0, 1] (float formats: [0, 4], HDR light) for each pixel and channel.
float Sample(UINT x, UINT y, unsigned c, UINT width, UINT height) {
  // x stays below width and y below height, so u and v start at 0 and never quite reach 1.
  const float u = static_cast<float>(x) / static_cast<float>(width);
  const float v = static_cast<float>(y) / static_cast<float>(height);
  // The fourth value, used for alpha, stays above 0.4, so no pixel is fully transparent. With u =
  // 0.5 and v = 0.25 the four values are 0.5, 0.25, 0.375 and 0.925.
  const float values[4] = {u, v, 0.5f * (u + v), 1.0f - 0.6f * u * v};
  return values[c % 4];
}

// An image of those samples in format; a pad channel holds 1.0, as the decoder fills it.
Image Fixture(const GUID& format, UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  // The result is dereferenced without a check, so format must be one that FindPixelFormat knows.
  const PixelFormatInfo& info = *FindPixelFormat(format);
  const unsigned channels = info.ChannelCount();
  // Gives 1, 2 or 4 for the formats used here. The branches below take 1 as 8-bit codes, 2 as
  // 16-bit codes and anything else as float.
  const unsigned bytes = info.bitsPerChannel / 8;
  image.pixels.resize(size_t{image.stride()} * height);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      for (unsigned c = 0; c < channels; ++c) {
        const float s = info.channels[c] == 'X' ? 1.0f : Sample(x, y, c, width, height);
        // Rows are found by stride and samples by their place in the row. With 16-bit RGBA,
        // channel 1 of pixel 2 lies (2 * 4 + 1) * 2 = 18 bytes into its row.
        BYTE* at = image.pixels.data() + size_t{image.stride()} * y + (size_t{x} * channels + c) * bytes;
        // Integer codes are rounded to the nearest, with halves going up: 0.5 * 255 = 127.5
        // becomes 128.
        if (bytes == 1) {
          *at = static_cast<BYTE>(std::lround(s * 255));
        } else if (bytes == 2) {
          // The code is copied with memcpy because the buffer is an array of bytes; writing
          // through a cast pointer would break the aliasing rules.
          const auto code = static_cast<uint16_t>(std::lround(s * 65535));
          std::memcpy(at, &code, 2);
        } else {
          // Only colour is scaled to go beyond 1.0. Alpha and padding keep their range of 0 to 1,
          // where 1.0 means full.
          const float light = info.channels[c] == 'A' || info.channels[c] == 'X' ? s : s * 4.0f;
          std::memcpy(at, &light, 4);
        }
      }
    }
  }
  return image;
}

// PSNR over every sample, as a share of the format's full scale (float: 4.0).
double Psnr(const Image& a, const Image& b) {
  const PixelFormatInfo& info = *FindPixelFormat(a.format);
  const unsigned bytes = info.bitsPerChannel / 8;
  // Counts samples, not pixels, with alpha and padding included. b is read with a's format and
  // count, so the caller must make sure that both match.
  const size_t count = a.pixels.size() / bytes;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    double va = 0, vb = 0;
    if (bytes == 1) {
      va = a.pixels[i] / 255.0, vb = b.pixels[i] / 255.0;
    } else if (bytes == 2) {
      uint16_t ca, cb;
      std::memcpy(&ca, &a.pixels[i * 2], 2), std::memcpy(&cb, &b.pixels[i * 2], 2);
      va = ca / 65535.0, vb = cb / 65535.0;
    } else {
      float fa, fb;
      std::memcpy(&fa, &a.pixels[i * 4], 4), std::memcpy(&fb, &b.pixels[i * 4], 4);
      // Divides by 4.0 because that is the peak Fixture gives float colour; the two numbers have
      // to change together.
      va = fa / 4.0, vb = fb / 4.0;
    }
    sum += (va - vb) * (va - vb);
  }
  // The samples are already scaled to a peak of 1, so the ratio is simply count over sum. 40 dB is
  // a mean squared error of 0.0001, an average error of about 1 percent of full scale. Identical
  // images get 200 rather than a division by zero.
  return sum == 0 ? 200.0 : 10 * std::log10(static_cast<double>(count) / sum);
}

// name becomes part of the gtest name, so it may hold only letters, digits and underscores.
struct FormatCase {
  const char* name;
  GUID format;
};

// Gray, RGB and RGBA, each in 8-bit, 16-bit and float. RgbFloat is the one whose fourth channel is
// padding, which must come back as 1.0 for the lossless comparison to hold.
const FormatCase kFormats[] = {
    {"Gray8", GUID_WICPixelFormat8bppGray},
    {"Gray16", GUID_WICPixelFormat16bppGray},
    {"GrayFloat", GUID_WICPixelFormat32bppGrayFloat},
    {"Rgb8", GUID_WICPixelFormat24bppRGB},
    {"Rgba8", GUID_WICPixelFormat32bppRGBA},
    {"Rgb16", GUID_WICPixelFormat48bppRGB},
    {"Rgba16", GUID_WICPixelFormat64bppRGBA},
    {"RgbFloat", GUID_WICPixelFormat128bppRGBFloat},
    {"RgbaFloat", GUID_WICPixelFormat128bppRGBAFloat},
};

class JxlFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(JxlFormats, LosslessComesBackBitForBitInItsOwnFormat) {
  // With an odd width, a row of 24-bit pixels is 37 * 3 = 111 bytes, not a multiple of four, so
  // mistakes in row length are more likely to show.
  const Image original = Fixture(GetParam().format, 37, 23);
  EncodeSettings settings;
  settings.options = {BoolOption(L"Lossless", true)};
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreateJxlEncoder, CreateJxlDecoder, {original}, settings, &decoded, 5), S_OK);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].format, original.format);
  EXPECT_EQ(decoded[0].width, original.width);
  EXPECT_EQ(decoded[0].height, original.height);
  EXPECT_TRUE(decoded[0].pixels == original.pixels) << "lossless pixels differ";
}

TEST_P(JxlFormats, LossyIsCloseAndSmallerAtLowerQuality) {
  const Image original = Fixture(GetParam().format, 64, 48);
  std::vector<uint8_t> high, low;
  std::vector<Image> decoded;
  EncodeSettings settings;
  settings.options = {FloatOption(L"ImageQuality", 0.9f)};
  ASSERT_EQ(RoundTrip(CreateJxlEncoder, CreateJxlDecoder, {original}, settings, &decoded, 0, &high), S_OK);
  ASSERT_EQ(decoded.size(), 1u);
  // Fatal, because Psnr reads both images in the first one's format.
  ASSERT_EQ(decoded[0].format, original.format);
  EXPECT_GT(Psnr(original, decoded[0]), 40.0);
  settings.options = {FloatOption(L"ImageQuality", 0.2f)};
  // Only the size matters at the low quality, so this file is encoded but not decoded.
  ASSERT_EQ(EncodeImages(CreateJxlEncoder, {original}, settings, &low), S_OK);
  EXPECT_LT(low.size(), high.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, JxlFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame's colour meaning, as the pipeline reads it.
ColorMeaning MeaningOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  // Starts from a definite value, so that something valid is returned even when reading fails; the
  // failure itself is reported below.
  ColorMeaning meaning{Transfer::Srgb, Primaries::Bt709, Referral::Scene};
  // The order matters: each step uses what the one before it produced, and the chain stops at the
  // first failure, before a null decoder or frame could be used.
  if (FAILED(OpenDecoder(CreateJxlDecoder, bytes, &decoder)) || FAILED(decoder->GetFrame(0, frame.put())) ||
      FAILED(ColorMeaningOfSource(frame.get(), &meaning))) {
    ADD_FAILURE() << "cannot read the frame's meaning";
  }
  return meaning;
}

TEST(JxlColors, FloatIsLinearLightAndIntegerWithoutProfileIsSrgb) {
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeImages(CreateJxlEncoder, {Fixture(GUID_WICPixelFormat128bppRGBAFloat, 8, 8)}, {}, &bytes),
            S_OK);
  EXPECT_EQ(MeaningOf(bytes), kScRgbMeaning);
  ASSERT_EQ(EncodeImages(CreateJxlEncoder, {Fixture(GUID_WICPixelFormat48bppRGB, 8, 8)}, {}, &bytes), S_OK);
  EXPECT_EQ(MeaningOf(bytes), kSrgbMeaning);
  std::vector<Image> decoded;
  ASSERT_EQ(DecodeImages(CreateJxlDecoder, bytes, &decoded), S_OK);
  EXPECT_TRUE(decoded[0].profiles.empty()) << "sRGB needs no profile";
}

// A Display P3 profile (gamma 2.2) that no encoded colour space of ours names.
IccProfile DisplayP3Profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // All three channels share one curve, which is why it is freed only once below.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // With no buffer, the call only reports the size needed; the second call writes the profile into
  // a buffer of that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  IccProfile bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

TEST(JxlColors, AnIccProfileComesBackWithTheLosslessPixels) {
  Image original = Fixture(GUID_WICPixelFormat24bppRGB, 16, 8);
  original.profiles = {DisplayP3Profile()};
  // Makes sure that a profile was really built; otherwise the test could end up comparing nothing
  // with nothing.
  ASSERT_FALSE(original.profiles[0].empty());
  EncodeSettings settings;
  settings.options = {BoolOption(L"Lossless", true)};
  std::vector<Image> decoded;
  ASSERT_EQ(RoundTrip(CreateJxlEncoder, CreateJxlDecoder, {original}, settings, &decoded), S_OK);
  ASSERT_EQ(decoded[0].profiles.size(), 1u);
  // The profile must return byte for byte, and the pixels unchanged beside it, so neither may be
  // converted to another colour space on the way.
  EXPECT_TRUE(decoded[0].profiles[0] == original.profiles[0]) << "the profile changed";
  EXPECT_TRUE(decoded[0].pixels == original.pixels);
}

TEST(JxlColors, PqCodesAreWrittenAsPqAndReadBackAsPq) {
  // Linear scRGB light made PQ codes, as --hdr does for an HDR PNG.
  const Image light = Fixture(GUID_WICPixelFormat128bppRGBFloat, 32, 16);
  ComPtr<IWICBitmap> bitmap;
  // Fixture's light stays below 4.0. In scRGB, where 1.0 is 80 nits, that is under 320 nits, a
  // small part of the 10,000 that PQ covers.
  ASSERT_EQ(CreateBitmapFromMemory(light.width, light.height, light.format, light.stride(),
                                   static_cast<UINT>(light.pixels.size()),
                                   const_cast<BYTE*>(light.pixels.data()), bitmap.put()),
            S_OK);
  ComPtr<IWICBitmapSource> pq;
  ASSERT_EQ(CreatePqSource(bitmap.get(), kScRgbMeaning, pq.put()), S_OK);
  Image codes;
  // The PQ codes are kept as the reference, so the comparison at the end is between codes and not
  // between linear light values.
  ASSERT_EQ(ReadImage(pq.get(), &codes), S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeSource(CreateJxlEncoder, pq.get(), &bytes), S_OK);
  EXPECT_EQ(MeaningOf(bytes), kPqMeaning);
  std::vector<Image> decoded;
  ASSERT_EQ(DecodeImages(CreateJxlDecoder, bytes, &decoded), S_OK);
  ASSERT_EQ(decoded[0].format, codes.format);
  EXPECT_TRUE(decoded[0].profiles.empty()) << "the meaning says it all";
  // The corpus captures are held to 45 dB at 0.9 (tests/engine); this tiny
  // gradient of dark codes, to less.
  EXPECT_GT(Psnr(codes, decoded[0]), 40.0) << "at the default quality 0.9";
}

TEST(JxlSniff, KnowsTheCodestreamAndTheContainer) {
  // The codestream is known by its first two bytes and the container by its first twelve. The
  // third head has eleven of those, and the JPEG head shares only the first byte of the
  // codestream's two.
  const struct {
    std::vector<BYTE> head;
    bool jxl;
  } cases[] = {
      {{0xFF, 0x0A, 0xFA}, true},
      {{0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0}, true},
      {{0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87}, false},  // cut short
      {{0xFF, 0xD8, 0xFF}, false},                                     // JPEG
      {{0xFF}, false},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeJxl(c.head.data(), c.head.size()), c.jxl);
}

class JxlDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    EncodeSettings settings;
    settings.options = {BoolOption(L"Lossless", true)};
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on file
    // holding a whole image.
    ASSERT_EQ(
        EncodeImages(CreateJxlEncoder, {Fixture(GUID_WICPixelFormat32bppRGBA, 40, 30)}, settings, &file),
        S_OK);
  }
  std::vector<uint8_t> file;
};

TEST_F(JxlDamage, ATruncatedFileFailsWithACode) {
  // The lengths run from less than either signature, through the headers and the middle of the
  // data, to a file that lacks only its last byte.
  for (const size_t keep : {size_t{1}, size_t{2}, size_t{5}, size_t{12}, file.size() / 2, file.size() - 1}) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
    std::vector<Image> decoded;
    const HRESULT hr = DecodeImages(CreateJxlDecoder, cut, &decoded);
    // Any failure code will do, since which one is returned may depend on where the cut falls.
    EXPECT_TRUE(FAILED(hr)) << "kept " << keep << " of " << file.size() << " bytes";
  }
}

// Both refusals must come from opening the decoder, before anyone asks for pixels.
TEST_F(JxlDamage, SizesBeyondTheLimitsAreRefusedBeforeThePixels) {
  ImageLimits small = GetImageLimits();
  // One below the image's 1,200 pixels, so the test sits right at the edge of the limit. The other
  // limits keep their current values.
  small.maxPixels = 40 * 30 - 1;
  {
    ScopedLimits limits(small);
    ComPtr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(OpenDecoder(CreateJxlDecoder, file, &decoder), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  }
  {
    // The pixels (4,800 bytes) do not fit, though the file does.
    ScopedLimits limits(WithMemoryBudget(4000));
    ComPtr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(OpenDecoder(CreateJxlDecoder, file, &decoder), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  }
}

}  // namespace
}  // namespace vexmora::test
