// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR decoder over files the library writes: every storage,
// compression and sample type reads as the library itself reads it, in
// bands and in rectangles; other primaries come out as BT.709; headers we
// cannot or must not read are refused before any pixel is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "imaging/codecs/exr/exr_chromaticities.h"
#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/limits.h"
#include "tests/imaging/codecs/exr/exr_fixtures.h"
#include "tests/support/codec_harness.h"

namespace vexmora::test {
namespace {

struct ReadCase {
  const char* name;
  ExrFixture fixture;
  GUID format;
  bool lossless;
  const char* layer = "";  // the channels the picture is, for the library's reading
};

ExrFixture With(void (*change)(ExrFixture&)) {
  ExrFixture f;
  change(f);
  return f;
}

const ReadCase kReadCases[] = {
    {"HalfRgbZip", {}, GUID_WICPixelFormat48bppRGBHalf, true},
    {"HalfRgbaPiz", With([](ExrFixture& f) { f.alpha = true, f.compression = Imf::PIZ_COMPRESSION; }),
     GUID_WICPixelFormat64bppPRGBAHalf, true},
    {"FloatRgbNone", With([](ExrFixture& f) { f.half = false, f.compression = Imf::NO_COMPRESSION; }),
     GUID_WICPixelFormat128bppRGBFloat, true},
    {"FloatRgbaZips",
     With([](ExrFixture& f) { f.half = false, f.alpha = true, f.compression = Imf::ZIPS_COMPRESSION; }),
     GUID_WICPixelFormat128bppPRGBAFloat, true},
    {"HalfRgbRle", With([](ExrFixture& f) { f.compression = Imf::RLE_COMPRESSION; }),
     GUID_WICPixelFormat48bppRGBHalf, true},
    {"FloatRgbPxr24", With([](ExrFixture& f) { f.half = false, f.compression = Imf::PXR24_COMPRESSION; }),
     GUID_WICPixelFormat128bppRGBFloat, false},
    {"HalfRgbaB44", With([](ExrFixture& f) { f.alpha = true, f.compression = Imf::B44_COMPRESSION; }),
     GUID_WICPixelFormat64bppPRGBAHalf, false},
    {"HalfRgbB44a", With([](ExrFixture& f) { f.compression = Imf::B44A_COMPRESSION; }),
     GUID_WICPixelFormat48bppRGBHalf, false},
    {"FloatRgbDwaa", With([](ExrFixture& f) { f.half = false, f.compression = Imf::DWAA_COMPRESSION; }),
     GUID_WICPixelFormat128bppRGBFloat, false},
    {"HalfRgbaDwab", With([](ExrFixture& f) { f.alpha = true, f.compression = Imf::DWAB_COMPRESSION; }),
     GUID_WICPixelFormat64bppPRGBAHalf, false},
    {"TiledHalfRgbaZip", With([](ExrFixture& f) { f.tiled = true, f.alpha = true; }),
     GUID_WICPixelFormat64bppPRGBAHalf, true},
    {"TiledMipmapFloatPiz", With([](ExrFixture& f) {
       f.tiled = f.mipmaps = true, f.half = false, f.compression = Imf::PIZ_COMPRESSION;
     }),
     GUID_WICPixelFormat128bppRGBFloat, true},
    {"OffsetDataWindow",
     With([](ExrFixture& f) { f.originX = -3, f.originY = 40, f.width = 33, f.height = 21; }),
     GUID_WICPixelFormat48bppRGBHalf, true},
    {"GrayHalfZip", With([](ExrFixture& f) { f.channels = {"Y"}; }), GUID_WICPixelFormat16bppGrayHalf, true},
    {"TiledGrayFloatPiz", With([](ExrFixture& f) {
       f.channels = {"Y"}, f.tiled = true, f.half = false, f.compression = Imf::PIZ_COMPRESSION;
     }),
     GUID_WICPixelFormat32bppGrayFloat, true},
    {"FirstCompleteLayer", With([](ExrFixture& f) {
       f.channels = {"depth.Z",
                     "ViewLayer.Shadow.R",
                     "ViewLayer.Combined.R",
                     "ViewLayer.Combined.G",
                     "ViewLayer.Combined.B",
                     "ViewLayer.Combined.A"};
     }),
     GUID_WICPixelFormat64bppPRGBAHalf, false, "ViewLayer.Combined."},
    {"TiledOffsetWindow",
     With([](ExrFixture& f) { f.tiled = true, f.originX = 5, f.originY = -2, f.width = 13, f.height = 10; }),
     GUID_WICPixelFormat48bppRGBHalf, true},
};

class ExrRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ExrRead, ReadsAsTheLibraryDoesInBandsAndRectangles) {
  const ReadCase& c = GetParam();
  const std::vector<uint8_t> bytes = WriteExrFixture(c.fixture);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateExrDecoder, bytes, &frames, 3), S_OK);
  ASSERT_EQ(frames.size(), 1u);
  const Image& image = frames[0];
  ASSERT_EQ(image.width, UINT(c.fixture.width));
  ASSERT_EQ(image.height, UINT(c.fixture.height));
  ASSERT_EQ(image.format, c.format);
  int width = 0, height = 0;
  const std::vector<float> library = ReadWithLibrary(bytes, &width, &height, c.layer);
  const std::vector<float> ours = RgbaOf(image);
  ASSERT_EQ(ours.size(), library.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    // Half output of a half file is the file's value; float output is exact.
    ASSERT_EQ(ours[i], library[i]) << "sample " << i;
  }
  if (c.lossless) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int ch = 0; ch < (c.fixture.alpha ? 4 : 3); ++ch) {
          const float expected = FixtureSample(x, y, c.fixture.channels.size() == 1 ? 0 : ch);
          ASSERT_EQ(ours[(size_t(y) * width + x) * 4 + ch], expected) << x << "," << y;
        }
      }
    }
  }
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateExrDecoder, bytes, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  EXPECT_TRUE(RectsMatchWhole(frame.get(), image, FindPixelFormat(image.format)->bitsPerPixel / 8));
}

INSTANTIATE_TEST_SUITE_P(Files, ExrRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExrDecoder, FramesStateSceneReferredLinearLight) {
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(ExrFixture{}), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ColorMeaning meaning;
  ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
  EXPECT_EQ(meaning, (ColorMeaning{Transfer::Linear, Primaries::Bt709, Referral::Scene}));
}

TEST(ExrDecoder, ResolutionComesFromXDensityAndAspect) {
  ExrFixture f;
  f.xDensity = 300;
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateExrDecoder, WriteExrFixture(f), &frames), S_OK);
  EXPECT_DOUBLE_EQ(frames[0].dpiX, 300);
  EXPECT_DOUBLE_EQ(frames[0].dpiY, 300);
  ASSERT_EQ(DecodeImages(CreateExrDecoder, WriteExrFixture(ExrFixture{}), &frames), S_OK);
  EXPECT_DOUBLE_EQ(frames[0].dpiX, 96);
}

// BT.2020 to BT.709 (ITU-R BT.2087), and ACES AP0 (white about D60).
constexpr std::array<float, 8> kBt2020{0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
constexpr std::array<float, 8> kAp0{0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f};
constexpr float kBt2020ToBt709[9] = {1.6605f,  -0.5876f, -0.0728f, -0.1246f, 1.1329f,
                                     -0.0083f, -0.0182f, -0.1006f, 1.1187f};

TEST(ExrDecoder, Bt2020PrimariesAreConvertedToBt709) {
  ExrFixture f;
  f.half = false;
  f.chromaticities = kBt2020;
  const std::vector<uint8_t> bytes = WriteExrFixture(f);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateExrDecoder, bytes, &frames), S_OK);
  int width = 0, height = 0;
  const std::vector<float> file = ReadWithLibrary(bytes, &width, &height);
  const std::vector<float> ours = RgbaOf(frames[0]);
  for (size_t p = 0; p < ours.size() / 4; ++p) {
    for (int r = 0; r < 3; ++r) {
      float expected = 0;
      for (int k = 0; k < 3; ++k) expected += kBt2020ToBt709[r * 3 + k] * file[p * 4 + k];
      ASSERT_NEAR(ours[p * 4 + r], expected, 2e-3f) << "pixel " << p;
    }
  }
}

TEST(ExrChromaticities, OtherWhitePointsAdaptSoThatWhiteStaysWhite) {
  const std::array<float, 8>& c = kAp0;
  exr::RgbMatrix m{};
  ASSERT_TRUE(exr::MatrixToBt709({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}, &m));
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2], 1.0f, 1e-5f) << "row " << r;
  EXPECT_FALSE(exr::IsBt709({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}));
  EXPECT_TRUE(exr::IsBt709(exr::kBt709Chromaticities));
  // Primaries on a line describe no RGB space.
  EXPECT_FALSE(exr::MatrixToBt709({0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3127f, 0.329f}, &m));
}

TEST(ExrDecoder, RefusesWhatIsNotAnRgbPictureOrBreaksTheLimits) {
  ComPtr<IWICBitmapDecoder> decoder;
  // Luminance with chroma, or with alpha, and a layer without its blue.
  for (const std::vector<std::string>& names : std::vector<std::vector<std::string>>{
           {"Y", "RY", "BY"}, {"Y", "A"}, {"diffuse.R", "diffuse.G", "specular.B"}}) {
    ExrFixture f;
    f.channels = names;
    EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(f), &decoder),
              WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT)
        << names[0];
  }

  const ImageLimits saved = GetImageLimits();
  SetImageLimits(ImageLimits{9 * 7 - 1, 1u << 20});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(ExrFixture{}), &decoder),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  SetImageLimits(ImageLimits{saved.maxPixels, 8});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(ExrFixture{}), &decoder),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  // A chunk (32 rows of PIZ, 9 x 6 bytes each, though the image has 7) the library would hold
  // twice over in each of its two layers beyond the budget.
  ExrFixture piz;
  piz.compression = Imf::PIZ_COMPRESSION;
  SetImageLimits(ImageLimits{saved.maxPixels, saved.maxDimension, 4 * 32 * 9 * 6 - 1});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(piz), &decoder), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  SetImageLimits(ImageLimits{saved.maxPixels, saved.maxDimension, 4 * 32 * 9 * 6});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(piz), &decoder), S_OK);
  // A row of tiles one pixel wide and as tall as the image, which the C++
  // layer holds whole across the image (200 x 64 pixels of 6 bytes) beside
  // one tile (64 x 6 bytes) twice in each layer: a tile-row bomb in small.
  ExrFixture narrowTiles;
  narrowTiles.width = 200, narrowTiles.height = 64;
  narrowTiles.tiled = true, narrowTiles.tileWidth = 1, narrowTiles.tileHeight = 64;
  SetImageLimits(ImageLimits{saved.maxPixels, saved.maxDimension, 200 * 64 * 6 + 4 * 64 * 6 - 1});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(narrowTiles), &decoder),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  SetImageLimits(ImageLimits{saved.maxPixels, saved.maxDimension, 200 * 64 * 6 + 4 * 64 * 6});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(narrowTiles), &decoder), S_OK);
  // The same tiles over an image 8 rows high: the row the C++ layer holds
  // is still 64 rows high.
  ExrFixture lowImage = narrowTiles;
  lowImage.height = 8;
  SetImageLimits(ImageLimits{saved.maxPixels, saved.maxDimension, 200 * 64 * 6 - 1});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(lowImage), &decoder),
            WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  SetImageLimits(ImageLimits{saved.maxPixels, saved.maxDimension, 200 * 64 * 6 + 4 * 64 * 6});
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WriteExrFixture(lowImage), &decoder), S_OK);
  SetImageLimits(saved);

  std::vector<uint8_t> notExr = WriteExrFixture(ExrFixture{});
  notExr.resize(40);
  EXPECT_TRUE(FAILED(OpenDecoder(CreateExrDecoder, notExr, &decoder)));
}

// The fixture with its data window's attribute changed: the size field and
// the last row, as a damaged or hostile header has them.
std::vector<uint8_t> WithDataWindow(uint32_t size, int32_t maxY) {
  std::vector<uint8_t> bytes = WriteExrFixture(ExrFixture{});
  const std::string key("dataWindow\0box2i\0", 17);
  const auto at =
      std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) - bytes.begin() + key.size();
  std::memcpy(bytes.data() + at, &size, 4);
  std::memcpy(bytes.data() + at + 4 + 12, &maxY, 4);
  return bytes;
}

TEST(ExrDecoder, RefusesHeadersTheCxxLayerWouldReadOtherwise) {
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateExrDecoder, WithDataWindow(16, 6), &decoder), S_OK);
  // A box2i is 16 bytes; the C++ layer would read 16 and the rest as attributes.
  EXPECT_TRUE(FAILED(OpenDecoder(CreateExrDecoder, WithDataWindow(238, 6), &decoder)));
  // 100,000 rows of ZIP are 6,250 chunks, whose offsets alone outgrow the file.
  EXPECT_EQ(OpenDecoder(CreateExrDecoder, WithDataWindow(16, 99999), &decoder), WINCODEC_ERR_BADHEADER);
}

// The fixture's header with one more attribute at its end, whose size field
// states `stated` bytes whatever its value holds.
std::vector<uint8_t> WithAttribute(const std::string& name, const std::string& type,
                                   const std::vector<uint8_t>& value, uint32_t stated) {
  std::vector<uint8_t> bytes = WriteExrFixture(ExrFixture{});
  size_t at = 8;
  while (at < bytes.size() && bytes[at] != 0) {
    const size_t typeAt = std::find(bytes.begin() + at, bytes.end(), 0) - bytes.begin() + 1;
    const size_t sizeAt = std::find(bytes.begin() + typeAt, bytes.end(), 0) - bytes.begin() + 1;
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + sizeAt, 4);
    at = sizeAt + 4 + size;
  }
  std::vector<uint8_t> attribute(name.begin(), name.end());
  attribute.push_back(0);
  attribute.insert(attribute.end(), type.begin(), type.end());
  attribute.push_back(0);
  for (int shift = 0; shift < 32; shift += 8) attribute.push_back(static_cast<uint8_t>(stated >> shift));
  attribute.insert(attribute.end(), value.begin(), value.end());
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), attribute.begin(), attribute.end());
  return bytes;
}

struct AttributeCase {
  const char* name;
  const char* type;
  std::vector<uint8_t> value;
  uint32_t stated;
  HRESULT expected;
};

// A channel list with one channel, Y: its name, 16 bytes of description, the
// empty name that ends the list.
const std::vector<uint8_t> kOneChannel = {'Y', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
// A preview of 40000 x 40000 pixels, as its width and height.
const std::vector<uint8_t> kHugePreview = {0x40, 0x9c, 0, 0, 0x40, 0x9c, 0, 0};

// The C++ library allocates an attribute of a type it does not know, and a
// preview, at the size the file claims before it reads them, and reads a
// channel list or a fixed-size value by its type, whatever the size field
// says: a value longer than stated shifts the rest of the header, so that
// the bytes after it are read as the next attribute's claim.
const AttributeCase kAttributeCases[] = {
    {"bomb", "mystery", {}, 0x70000000, WINCODEC_ERR_BADHEADER},
    {"bomb", "mystery", {}, 0, S_OK},
    {"extraChannels", "chlist", kOneChannel, 18, WINCODEC_ERR_BADHEADER},
    {"extraChannels", "chlist", kOneChannel, 19, S_OK},
    {"thumb", "preview", kHugePreview, 8, WINCODEC_ERR_BADHEADER},
    {"gain", "float", {0, 0, 0x80, 0x3f}, 8, WINCODEC_ERR_BADHEADER},
    {"gain", "float", {0, 0, 0x80, 0x3f}, 4, S_OK},
};

TEST(ExrDecoder, AttributesAreReadAsTheLibraryReadsThemAndMustFitTheFile) {
  for (const AttributeCase& c : kAttributeCases) {
    ComPtr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(OpenDecoder(CreateExrDecoder, WithAttribute(c.name, c.type, c.value, c.stated), &decoder),
              c.expected)
        << c.type << " stated as " << c.stated;
  }
}

TEST(ExrDecoder, TruncatedPixelsFailWithoutCrashing) {
  for (const ReadCase& c : kReadCases) {
    ExrFixture f = c.fixture;
    f.width = 64, f.height = 48;
    std::vector<uint8_t> bytes = WriteExrFixture(f);
    bytes.resize(bytes.size() * 2 / 3);
    std::vector<Image> frames;
    EXPECT_TRUE(FAILED(DecodeImages(CreateExrDecoder, bytes, &frames, 16))) << c.name;
  }
}

TEST(ExrDecoder, SniffsTheMagicNumber) {
  const std::vector<uint8_t> bytes = WriteExrFixture(ExrFixture{});
  EXPECT_TRUE(LooksLikeExr(bytes.data(), bytes.size()));
  EXPECT_FALSE(LooksLikeExr(bytes.data(), 3));
  const BYTE png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(LooksLikeExr(png, sizeof(png)));
}

}  // namespace
}  // namespace vexmora::test
