// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Real photographs encoded from a source land on the PSNR their quality
// promises, the same bytes every time; 1.0 stays exact. The model that
// aims small images follows libjxr's curves.

#include "imaging/codecs/jxr/rate/jxr_rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/rate/jxr_error_model.h"
#include "imaging/codecs/jxr/rate/jxr_quality.h"
#include "imaging/codecs/jxr/rate/jxr_sample.h"
#include "imaging/codecs/jxr/rate/jxr_trials.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/concurrency/core_budget.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/sample_math.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Pictures of the corpus that were not compressed by HD Photo before: those
// that were have steps in their PSNR curves where a sample can miss the
// image by more than 1 dB (the benchmark shows them).
struct Photo {
  const char* name;
  DecoderFactory decoder;
};
const Photo kPhotographs[] = {
    {"other/testorig.jpg", CreateJpegDecoder},
    {"tiff/quad-tile.jpg.tiff", CreateTiffDecoder},
    {"jxr/abydos_bgra32.jxr", CreateJxrDecoder},
};
// Compressed by HD Photo before: its PSNR curve falls by 4 dB within a few
// levels where the old quantisers stop fitting.
const Photo kCompressedBefore = {"jxr/tissue.jxr", CreateJxrDecoder};
// Soft colours, smaller than halving chroma pays on until enlarged.
const Photo kSmoothPhotograph = {"jxr/seagull.wdp", CreateJxrDecoder};
constexpr float kPresets[] = {0.15f, 0.20f, 0.25f, 0.30f, 0.35f, 0.40f, 0.45f, 0.50f};

double Label(float quality) { return 35.0 + 60.0 * (quality - 0.15); }

ComPtr<IWICBitmapSource> SourceOf(const Image& image) {
  ComPtr<IWICBitmap> bitmap;
  EXPECT_EQ(CreateBitmapFromMemory(image.width, image.height, image.format, image.stride(),
                                   static_cast<UINT>(image.pixels.size()), image.pixels.data(), bitmap.put()),
            S_OK);
  return bitmap;
}

ComPtr<IWICBitmapSource> Converted(IWICBitmapSource* source, const GUID& format) {
  ComPtr<IWICFormatConverter> converter;
  EXPECT_EQ(CreateFormatConverter(converter.put()), S_OK);
  EXPECT_EQ(converter->Initialize(source, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom),
            S_OK);
  return converter;
}

Image Photograph(const Photo& photo, const GUID& format) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(photo.decoder, ReadFileBytes(CorpusDir() / photo.name), &frames), S_OK);
  Image image;
  if (frames.empty()) return image;
  EXPECT_EQ(ReadImage(Converted(SourceOf(frames[0]).get(), format).get(), &image), S_OK);
  return image;
}

// Through WriteSource, the way the engine encodes.
std::vector<uint8_t> EncodeSource(const Image& image, float quality) {
  ComPtr<IWICBitmapEncoder> encoder;
  EXPECT_EQ(CreateJxrEncoder(encoder.put()), S_OK);
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  EXPECT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  EXPECT_EQ(encoder->CreateNewFrame(frame.put(), bag.put()), S_OK);
  Option option = FloatOption(L"ImageQuality", quality);
  PROPBAG2 description{};
  description.dwType = PROPBAG2_TYPE_DATA;
  description.vt = option.value.vt;
  description.pstrName = const_cast<wchar_t*>(option.name);
  EXPECT_EQ(bag->Write(1, &description, &option.value), S_OK);
  EXPECT_EQ(frame->Initialize(bag.get()), S_OK);
  EXPECT_EQ(frame->WriteSource(SourceOf(image).get(), nullptr), S_OK);
  EXPECT_EQ(frame->Commit(), S_OK);
  EXPECT_EQ(encoder->Commit(), S_OK);
  return stream->bytes();
}

// One sample on the scale the PSNR is taken over: integers by their peak,
// linear light by its sRGB encoding clipped to 0..1.
double Level(const PixelFormatInfo& info, const BYTE* p) {
  if (info.sample == SampleType::UNorm && info.bitsPerChannel == 8) return p[0] / 255.0;
  uint16_t u16;
  float f32;
  switch (info.sample) {
    case SampleType::UNorm:
      std::memcpy(&u16, p, 2);
      return u16 / 65535.0;
    case SampleType::Half:
      std::memcpy(&u16, p, 2);
      return LinearToSrgb(HalfToFloat(u16));
    case SampleType::Float:
      std::memcpy(&f32, p, 4);
      return LinearToSrgb(f32);
    default:
      ADD_FAILURE() << "no PSNR for " << info.name;
      return 0.0;
  }
}

// Over R, G and B.
double Psnr(const Image& a, const Image& b) {
  EXPECT_EQ(a.format, b.format);
  const PixelFormatInfo& info = *FindPixelFormat(a.format);
  const UINT pixelBytes = info.bitsPerPixel / 8, channelBytes = info.bitsPerChannel / 8;
  double sum = 0;
  size_t count = 0;
  for (UINT y = 0; y < a.height; ++y) {
    for (UINT x = 0; x < a.width; ++x) {
      for (UINT c = 0; c < 3; ++c) {
        const size_t at = size_t{y} * a.stride() + size_t{x} * pixelBytes + c * channelBytes;
        const double e = Level(info, a.pixels.data() + at) - Level(info, b.pixels.data() + at);
        sum += e * e;
        ++count;
      }
    }
  }
  return sum == 0 ? INFINITY : 10 * std::log10(count / sum);
}

Image Decoded(const std::vector<uint8_t>& bytes) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateJxrDecoder, bytes, &frames), S_OK);
  return frames.empty() ? Image{} : frames[0];
}

// The top left whole macroblocks, as the benchmark encodes photographs.
Image CroppedToMacroblocks(const Image& photo) {
  Image cropped;
  cropped.width = photo.width / 16 * 16;
  cropped.height = photo.height / 16 * 16;
  cropped.format = photo.format;
  cropped.pixels.resize(size_t{cropped.stride()} * cropped.height);
  for (UINT y = 0; y < cropped.height; ++y) {
    std::memcpy(cropped.pixels.data() + size_t{y} * cropped.stride(),
                photo.pixels.data() + size_t{y} * photo.stride(), cropped.stride());
  }
  return cropped;
}

// Twice as wide and high, each new sample halfway between its neighbours:
// a photograph as smooth as one a camera scaled down, large enough that
// rate control weighs halving its chroma.
Image Enlarged(const Image& photo) {
  Image big;
  big.width = photo.width * 2;
  big.height = photo.height * 2;
  big.format = photo.format;
  big.pixels.resize(size_t{big.stride()} * big.height);
  const UINT pixelBytes = FindPixelFormat(photo.format)->bitsPerPixel / 8;
  for (UINT y = 0; y < big.height; ++y) {
    const UINT y0 = y / 2, y1 = std::min(y0 + y % 2, photo.height - 1);
    for (UINT x = 0; x < big.width; ++x) {
      const UINT x0 = x / 2, x1 = std::min(x0 + x % 2, photo.width - 1);
      for (UINT c = 0; c < pixelBytes; ++c) {
        const auto at = [&](UINT px, UINT py) {
          return photo.pixels[size_t{py} * photo.stride() + size_t{px} * pixelBytes + c];
        };
        big.pixels[size_t{y} * big.stride() + size_t{x} * pixelBytes + c] =
            static_cast<BYTE>((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
      }
    }
  }
  return big;
}

// An 8-bit RGB image of that size, its pixels zero.
Image BlankRgb(UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat24bppRGB;
  image.pixels.resize(size_t{image.stride()} * height);
  return image;
}

// Every sample drawn on its own: colour detail at the finest scale, which
// halved chroma cannot keep.
Image ColorNoise(UINT width, UINT height) {
  Image noise = BlankRgb(width, height);
  std::mt19937 random(7);
  for (BYTE& b : noise.pixels) b = static_cast<BYTE>(64 + random() % 128);
  return noise;
}

// Slow waves of colour under faint noise, the smoothness of a sky or a
// soft-focus background, where two-level overlap codes smaller.
Image SmoothField(UINT width, UINT height) {
  Image field = BlankRgb(width, height);
  std::mt19937 random(3);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      const double u = x / 100.0, v = y / 100.0;
      const double waves[3] = {std::sin(0.7 * u + 0.3 * v), std::sin(0.4 * u - 0.6 * v + 1),
                               std::cos(0.2 * u + 0.5 * v)};
      for (UINT c = 0; c < 3; ++c) {
        const double noise = static_cast<int>(random() % 7) - 3;
        field.pixels[size_t{y} * field.stride() + x * 3 + c] =
            static_cast<BYTE>(std::clamp(std::lround(128 + 60 * waves[c] + noise), 0L, 255L));
      }
    }
  }
  return field;
}

// What rate control chooses for an 8-bit RGB image.
jxr::Coding CodingOf(const Image& image, float quality) {
  jxr::EncodeSettings settings;
  std::memcpy(settings.format.data(), &image.format, settings.format.size());
  settings.width = image.width;
  settings.height = image.height;
  settings.lossless = false;
  jxr::LibFormat lib;
  EXPECT_TRUE(jxr::LookUpFormat(settings.format, &lib));
  jxr::Coding coding;
  const WICRect area{0, 0, static_cast<INT>(image.width), static_cast<INT>(image.height)};
  EXPECT_EQ(jxr::CodingForTarget(SourceOf(image).get(), area, *FindPixelFormat(image.format), lib, settings,
                                 quality, &coding),
            S_OK);
  return coding;
}

struct DepthCase {
  const char* name;
  GUID format;
  float quality;
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class JxrRateControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  }
};
class JxrRateControlDepth : public JxrRateControl, public ::testing::WithParamInterface<DepthCase> {};

// Every preset within 1 dB of its label on every photograph (8-bit RGB).
TEST_F(JxrRateControl, EveryPresetLandsWithinOneDecibelOfItsLabel) {
  for (const Photo& source : kPhotographs) {
    const Image photo = Photograph(source, GUID_WICPixelFormat24bppRGB);
    for (float quality : kPresets) {
      SCOPED_TRACE(testing::Message() << source.name << " at " << quality);
      const Image decoded = Decoded(EncodeSource(photo, quality));
      ASSERT_EQ(decoded.format, photo.format);
      EXPECT_NEAR(Psnr(photo, decoded), Label(quality), 1.0);
    }
  }
}

// Where the picture did not get worse from one check to the next, the
// search does not follow the line through them (it pointed two octaves
// away) but the pilot's slope, into the steep part of the curve.
TEST_F(JxrRateControl, AStepInTheCurveIsNotFollowedAsALine) {
  const Image photo = CroppedToMacroblocks(Photograph(kCompressedBefore, GUID_WICPixelFormat24bppRGB));
  EXPECT_NEAR(Psnr(photo, Decoded(EncodeSource(photo, 0.35f))), Label(0.35f), 1.0);
}

// 16 bits against their own peak; half and float by their sRGB encoding.
TEST_P(JxrRateControlDepth, OtherDepthsLandWithinOneDecibelToo) {
  const Image photo = Photograph(kPhotographs[2], GetParam().format);
  const Image decoded = Decoded(EncodeSource(photo, GetParam().quality));
  ASSERT_EQ(decoded.format, photo.format);
  EXPECT_NEAR(Psnr(photo, decoded), Label(GetParam().quality), 1.0);
}

const DepthCase kDepths[] = {
    {"48bppRGB_35dB", GUID_WICPixelFormat48bppRGB, 0.15f},
    {"48bppRGB_50dB", GUID_WICPixelFormat48bppRGB, 0.40f},
    {"64bppRGBAHalf_41dB", GUID_WICPixelFormat64bppRGBAHalf, 0.25f},
    {"128bppRGBFloat_47dB", GUID_WICPixelFormat128bppRGBFloat, 0.35f},
};
INSTANTIATE_TEST_SUITE_P(Formats, JxrRateControlDepth, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.name); });

// Halved chroma where the sample shows it codes the image smaller, and two-
// level overlap where regions of the image show it smaller still; full
// chroma on colour detail, on images too small for the sample to tell, and
// above 44 dB.
TEST_F(JxrRateControl, ChromaIsHalvedWhereItCodesSmaller) {
  const Image photo = Photograph(kSmoothPhotograph, GUID_WICPixelFormat24bppRGB);
  const Image smooth = Enlarged(photo);
  const Image noise = ColorNoise(smooth.width, smooth.height);
  const Image field = SmoothField(1600, 1200);
  const struct {
    const char* name;
    const Image& image;
    float quality;
    jxr::ChromaSampling chroma;
    jxr::Overlap overlap;
  } kCases[] = {
      {"smooth field at 41 dB", field, 0.25f, jxr::ChromaSampling::Half, jxr::Overlap::Two},
      {"smooth at 35 dB", smooth, 0.15f, jxr::ChromaSampling::Half, jxr::Overlap::One},
      {"smooth at 41 dB", smooth, 0.25f, jxr::ChromaSampling::Half, jxr::Overlap::Two},
      {"smooth at 47 dB", smooth, 0.35f, jxr::ChromaSampling::Full, jxr::Overlap::One},
      {"colour noise at 35 dB", noise, 0.15f, jxr::ChromaSampling::Full, jxr::Overlap::One},
      {"small at 35 dB", photo, 0.15f, jxr::ChromaSampling::Full, jxr::Overlap::One},
  };
  for (const auto& c : kCases) {
    const jxr::Coding coding = CodingOf(c.image, c.quality);
    EXPECT_EQ(coding.chroma, c.chroma) << c.name;
    EXPECT_EQ(coding.overlap, c.overlap) << c.name;
  }
}

// With halved chroma, and with two-level overlap, the presets still keep
// their labels.
TEST_F(JxrRateControl, HalvedChromaAndTwoLevelOverlapLandWithinOneDecibelToo) {
  const Image smooth = Enlarged(Photograph(kSmoothPhotograph, GUID_WICPixelFormat24bppRGB));
  for (float quality : {0.15f, 0.20f, 0.25f}) {
    ASSERT_EQ(CodingOf(smooth, quality).chroma, jxr::ChromaSampling::Half) << quality;
    EXPECT_NEAR(Psnr(smooth, Decoded(EncodeSource(smooth, quality))), Label(quality), 1.0) << quality;
  }
  const Image field = SmoothField(1600, 1200);
  ASSERT_EQ(CodingOf(field, 0.25f).overlap, jxr::Overlap::Two);
  EXPECT_NEAR(Psnr(field, Decoded(EncodeSource(field, 0.25f))), Label(0.25f), 1.0);
}

TEST_F(JxrRateControl, TheSameInputGivesTheSameBytes) {
  const Image photo = Photograph(kPhotographs[1], GUID_WICPixelFormat24bppRGB);
  for (float quality : {0.15f, 0.4f, 0.7f})
    EXPECT_EQ(EncodeSource(photo, quality), EncodeSource(photo, quality));
}

// With every core of the process held elsewhere the sample's pieces are tried one
// after another on the encoding thread; the bytes stay those of an encode
// that had cores to spare.
TEST_F(JxrRateControl, TheBytesDoNotDependOnTheCoresToSpare) {
  const Image photo = Photograph(kPhotographs[2], GUID_WICPixelFormat24bppRGB);
  const std::vector<float> qualities = {0.2f, 0.25f, 0.3f};
  std::vector<std::vector<uint8_t>> spare;
  for (float quality : qualities) spare.push_back(EncodeSource(photo, quality));
  const CoreLease others(CoreBudget::Process(), CoreBudget::Process().Cores());
  for (size_t i = 0; i < qualities.size(); ++i)
    EXPECT_EQ(EncodeSource(photo, qualities[i]), spare[i]) << qualities[i];
}

TEST_F(JxrRateControl, QualityOneStaysExact) {
  const Image photo = Photograph(kPhotographs[0], GUID_WICPixelFormat24bppRGB);
  EXPECT_EQ(Decoded(EncodeSource(photo, 1.0f)).pixels, photo.pixels);
}

// Above the last preset the picture gets better still, up to the finest
// lossy quantisers, and stays smaller than lossless.
TEST_F(JxrRateControl, QualitiesAboveTheLastPresetApproachLossless) {
  const Image photo = Photograph(kPhotographs[2], GUID_WICPixelFormat24bppRGB);
  const auto lossless = EncodeSource(photo, 1.0f);
  const double preset = Psnr(photo, Decoded(EncodeSource(photo, 0.5f)));
  double previous = preset;
  for (float quality : {0.6f, 0.8f, 0.99f}) {
    const auto bytes = EncodeSource(photo, quality);
    const double psnr = Psnr(photo, Decoded(bytes));
    EXPECT_GE(psnr, previous) << quality;
    EXPECT_LT(bytes.size(), lossless.size()) << quality;
    previous = psnr;
  }
  EXPECT_GT(previous, preset + 5.0);
}

// The sample of a photograph the way rate control takes it, with libjxr's
// trials of it at full chroma.
struct TriedSample {
  Image photo;
  jxr::Sample sample;
  jxr::EncodeSettings settings;
  jxr::LibFormat lib;
  std::vector<jxr::Sample> pieces;
};

TriedSample SampleOf(const Photo& source) {
  TriedSample s;
  s.photo = Photograph(source, GUID_WICPixelFormat24bppRGB);
  const WICRect area{0, 0, static_cast<INT>(s.photo.width), static_cast<INT>(s.photo.height)};
  EXPECT_EQ(jxr::TakeSample(SourceOf(s.photo).get(), area, 24, 48, &s.sample), S_OK);
  std::memcpy(s.settings.format.data(), &s.photo.format, s.settings.format.size());
  s.settings.lossless = false;
  EXPECT_TRUE(jxr::LookUpFormat(s.settings.format, &s.lib));
  s.pieces.push_back(s.sample);
  return s;
}

// Over the presets' range the model's PSNR of a photograph's sample lies a
// nearly constant distance from libjxr's (closer than rate control trusts):
// the shape of the curve is the model's, and one trial tells the distance.
// Levels a quarter octave apart, so that a step of the wrong size, plane or
// band would show; the model's PSNR falls at every one.
TEST_F(JxrRateControl, TheErrorModelFollowsTheShapeOfLibjxrsCurve) {
  const PixelFormatInfo& rgb = *FindPixelFormat(GUID_WICPixelFormat24bppRGB);
  for (const Photo& source : {kPhotographs[0], kPhotographs[1]}) {
    SCOPED_TRACE(source.name);
    TriedSample s = SampleOf(source);
    ASSERT_TRUE(jxr::ErrorModel::Fits(rgb, s.sample));
    const jxr::ErrorModel model(rgb, s.sample);
    jxr::Trials trials(rgb, s.lib.depth, s.lib.hasAlpha, s.settings, s.pieces);
    double lowest = INFINITY, highest = -INFINITY;
    const int finest = jxr::LevelForQuality(0.55f, jxr::SampleDepth::Byte);
    const int coarsest = jxr::LevelForQuality(0.12f, jxr::SampleDepth::Byte);
    double previousModel = INFINITY;
    for (int level = finest; level <= coarsest; level += jxr::kLevelsPerOctave / 4) {
      jxr::Trial trial;
      ASSERT_EQ(trials.Run(level, &trial), S_OK);
      const double modelled = model.PsnrAt(level);
      EXPECT_LT(modelled, previousModel) << "level " << level;
      previousModel = modelled;
      if (trial.psnr < Label(0.15f) || trial.psnr > Label(0.5f)) continue;
      lowest = std::min(lowest, trial.psnr - modelled);
      highest = std::max(highest, trial.psnr - modelled);
    }
    EXPECT_LT(highest - lowest, 1.25);
    EXPECT_LT(std::max(std::abs(highest), std::abs(lowest)), 1.5);
  }
}

// 8-bit colour in tiles of whole macroblocks only; the others keep the
// search.
TEST_F(JxrRateControl, TheErrorModelFitsEightBitColourOnly) {
  jxr::Sample sample;
  sample.width = sample.height = sample.tile = 32;
  sample.rowBytes = 32 * 4;
  sample.pixels.assign(size_t{sample.rowBytes} * 32, 0);
  const struct {
    GUID format;
    UINT tile;
    bool fits;
  } kCases[] = {
      {GUID_WICPixelFormat24bppRGB, 32, true},   {GUID_WICPixelFormat24bppBGR, 32, true},
      {GUID_WICPixelFormat32bppBGRA, 32, true},  {GUID_WICPixelFormat24bppRGB, 8, false},
      {GUID_WICPixelFormat8bppGray, 32, false},  {GUID_WICPixelFormat48bppRGB, 32, false},
      {GUID_WICPixelFormat32bppCMYK, 32, false}, {GUID_WICPixelFormat128bppRGBFloat, 32, false},
  };
  for (const auto& c : kCases) {
    sample.tile = c.tile;
    const PixelFormatInfo& info = *FindPixelFormat(c.format);
    EXPECT_EQ(jxr::ErrorModel::Fits(info, sample), c.fits) << info.name << " in tiles of " << c.tile;
  }
}

}  // namespace
}  // namespace vexmora::test
