// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A photograph's orientation through a conversion: TIFF and JPEG sources
// stating each of the eight, into every target. The picture a viewer shows
// must not change, whether the target states the orientation or gets the
// pixels turned; ImageMagick's -auto-orient is asked to agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/wic_transcoder.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/com/orientation.h"
#include "imaging/factory.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kImageMagick = "convert-im6.q16";
constexpr UINT kWidth = 48;
constexpr UINT kHeight = 32;

// 8-bit RGB, rows top first.
struct Picture {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint8_t> rgb;
  bool operator==(const Picture&) const = default;
  const uint8_t* At(UINT x, UINT y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

// The stored picture as shown, straight from TIFF's words for each value
// (where the 0th row and the 0th column of the stored image lie).
Picture Shown(const Picture& stored, UINT orientation) {
  const UINT w = stored.width, h = stored.height;
  const bool swap = orientation >= 5;
  Picture shown{swap ? h : w, swap ? w : h, {}};
  for (UINT y = 0; y < shown.height; ++y) {
    for (UINT x = 0; x < shown.width; ++x) {
      const UINT from[8][2] = {{x, y}, {w - 1 - x, y}, {w - 1 - x, h - 1 - y}, {x, h - 1 - y},
                               {y, x}, {y, h - 1 - x}, {w - 1 - y, h - 1 - x}, {w - 1 - y, x}};
      const uint8_t* pixel = stored.At(from[orientation - 1][0], from[orientation - 1][1]);
      shown.rgb.insert(shown.rgb.end(), pixel, pixel + 3);
    }
  }
  return shown;
}

// Six blocks of a colour each, which no turn or mirror leaves in place,
// aligned to JPEG's blocks so that its loss stays small; a little texture
// in each shows a pixel out of place.
ComPtr<IWICBitmap> Asymmetric(UINT width, UINT height) {
  std::vector<BYTE> bgr;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      const UINT block = y / 16 * 3 + x / 16, texture = (x + 2 * y) % 5;
      bgr.insert(bgr.end(), {BYTE(block * 40 + texture), BYTE(220 - block * 35 + texture),
                             BYTE((block % 2) * 180 + 30)});
    }
  }
  ComPtr<IWICBitmap> bitmap;
  CreateBitmapFromMemory(width, height, GUID_WICPixelFormat24bppBGR, width * 3, static_cast<UINT>(bgr.size()),
                         bgr.data(), bitmap.put());
  return bitmap;
}

// A binary PPM as ImageMagick writes it.
Picture ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  Picture picture{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  if (magic != "P6" || maximum != 255 || !in) return {};
  return picture;
}

enum class Carries { States, Turns };

struct Target {
  const char* extension;
  Carries carries;
  bool exact;  // lossless at the settings used
};

constexpr Target kTargets[] = {
    {"hdp", Carries::States, true}, {"tif", Carries::States, true}, {"jpg", Carries::States, false},
    {"png", Carries::Turns, true},  {"bmp", Carries::Turns, true},
};

class OrientationTranscode : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
    const bool tiff = std::string(GetParam()) == "tif";
    if (tiff && !Installed("command -v tiffset")) GTEST_SKIP() << "tiffset (libtiff-tools) is not installed";
    if (!tiff && !Installed("command -v exiftool")) GTEST_SKIP() << "exiftool is not installed";
  }

  // Our encoder writes the pixels as stored; another program states the orientation.
  fs::path Source(UINT orientation) {
    const std::string kind = GetParam();
    const bool tiff = kind == "tif";
    std::vector<uint8_t> bytes;
    EXPECT_EQ(EncodeSource(tiff            ? CreateTiffEncoder
                           : kind == "jpg" ? CreateJpegEncoder
                                           : CreatePngEncoder,
                           Asymmetric(kWidth, kHeight).get(), &bytes),
              S_OK);
    const fs::path path = dir / ("source-" + std::to_string(orientation) + "." + GetParam());
    WriteFileBytes(path, bytes);
    const std::string o = std::to_string(orientation);
    const std::string command =
        tiff ? "tiffset -s 274 " + o + " " + Quoted(path)
             : "exiftool -q -n -overwrite_original -Orientation=" + o + " " + Quoted(path);
    std::string output;
    EXPECT_EQ(RunCommand(command, &output), 0) << output;
    return path;
  }

  // Our decode of the first frame: its stored pixels and orientation.
  Picture Decode(const fs::path& path, UINT* orientation) {
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> rgb;
    Picture picture;
    if (FAILED(factory->CreateDecoderFromFilename(path.wstring().c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) ||
        FAILED(frame->GetSize(&picture.width, &picture.height)) ||
        FAILED(factory->CreateFormatConverter(rgb.put())) ||
        FAILED(rgb->Initialize(frame.get(), GUID_WICPixelFormat24bppRGB, WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeCustom))) {
      return {};
    }
    picture.rgb.resize(size_t{picture.width} * picture.height * 3);
    if (FAILED(rgb->CopyPixels(nullptr, picture.width * 3, static_cast<UINT>(picture.rgb.size()),
                               picture.rgb.data())))
      return {};
    *orientation = OrientationOf(frame.get());
    return picture;
  }

  bool Convert(const fs::path& input, const fs::path& output) {
    CWicTranscoder transcoder;
    transcoder.SetLossless(true);
    transcoder.SetImageQuality(1.0f);
    return transcoder.TranscodeFile(factory, input.wstring().c_str(), output.wstring().c_str());
  }

  ComPtr<IWICImagingFactory> factory;
  TempDir dir;
};

TEST_P(OrientationTranscode, EveryTargetShowsTheSourcesPicture) {
  for (UINT orientation = 1; orientation <= kOrientationCount; ++orientation) {
    const fs::path source = Source(orientation);
    UINT sourceOrientation = 0;
    const Picture stored = Decode(source, &sourceOrientation);
    ASSERT_EQ(stored.width, kWidth) << "orientation " << orientation;
    ASSERT_EQ(sourceOrientation, orientation);
    const Picture expected = Shown(stored, orientation);
    for (const Target& target : kTargets) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " into " << target.extension);
      const fs::path output = dir / ("out-" + std::to_string(orientation) + "." + target.extension);
      ASSERT_TRUE(Convert(source, output));
      UINT outputOrientation = 0;
      const Picture written = Decode(output, &outputOrientation);
      ASSERT_FALSE(written.rgb.empty());
      const Picture shown = Shown(written, outputOrientation);
      ASSERT_EQ(shown.width, expected.width);
      ASSERT_EQ(shown.height, expected.height);
      if (target.exact) {
        EXPECT_EQ(shown.rgb, expected.rgb);
      } else {
        // JPEG's loss is a few codes on average; a turned block is a hundred off.
        uint64_t difference = 0;
        for (size_t i = 0; i < shown.rgb.size(); ++i) difference += std::abs(shown.rgb[i] - expected.rgb[i]);
        EXPECT_LT(difference, 8 * shown.rgb.size());
      }
      const std::string ext = target.extension;
      if (ext == "tif" || ext == "jpg") {
        EXPECT_EQ(outputOrientation, orientation) << "stated, as stored";
        EXPECT_EQ(written.width, stored.width);
      } else if (target.carries == Carries::Turns) {
        EXPECT_EQ(outputOrientation, kOrientationNormal);
      }
    }
  }
}

// Another program's view of what we wrote: the same upright picture. Its
// HD Photo reader (JxrDecApp) shows the stored pixels and ignores the
// header's orientation, so the HD Photo is seen as the TIFF made back from it.
TEST_P(OrientationTranscode, ImageMagickShowsTheSamePicture) {
  if (!Installed(std::string("command -v ") + kImageMagick)) GTEST_SKIP() << "ImageMagick is not installed";
  for (UINT orientation = 1; orientation <= kOrientationCount; ++orientation) {
    const fs::path source = Source(orientation);
    UINT sourceOrientation = 0;
    const Picture expected = Shown(Decode(source, &sourceOrientation), orientation);
    for (const char* extension : {"hdp", "tif", "png", "bmp"}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " into " << extension);
      fs::path output = dir / ("out-" + std::to_string(orientation) + "." + extension);
      const fs::path ppm = dir / "upright.ppm";
      ASSERT_TRUE(Convert(source, output));
      if (extension == std::string("hdp")) {
        const fs::path back = dir / ("back-" + std::to_string(orientation) + ".tif");
        ASSERT_TRUE(Convert(output, back));
        output = back;
      }
      std::string said;
      // Its temporary files go into the scratch folder too.
      ASSERT_EQ(RunCommand("MAGICK_TEMPORARY_PATH=" + Quoted(dir.path()) + " " + kImageMagick + " " +
                               Quoted(output) + " -auto-orient -depth 8 ppm:" + Quoted(ppm),
                           &said),
                0)
          << said;
      EXPECT_EQ(ReadPpm(ppm), expected);
    }
  }
}

// What TIFF and JPEG outputs state is what exiftool reads in them.
TEST_P(OrientationTranscode, ExiftoolReadsTheStatedOrientation) {
  if (!Installed("command -v exiftool")) GTEST_SKIP() << "exiftool is not installed";
  for (UINT orientation = 1; orientation <= kOrientationCount; ++orientation) {
    const fs::path source = Source(orientation);
    for (const char* extension : {"tif", "jpg"}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " into " << extension);
      const fs::path output = dir / ("out-" + std::to_string(orientation) + "." + extension);
      ASSERT_TRUE(Convert(source, output));
      std::string said;
      ASSERT_EQ(RunCommand("exiftool -n -s3 -Orientation " + Quoted(output), &said), 0) << said;
      // A JPEG shown as stored needs no EXIF to say so.
      const bool unstated = orientation == kOrientationNormal && extension == std::string("jpg");
      EXPECT_EQ(said, unstated ? "" : std::to_string(orientation) + "\n");
    }
  }
}

// PNG states it in an eXIf chunk.
INSTANTIATE_TEST_SUITE_P(Sources, OrientationTranscode, ::testing::Values("tif", "jpg", "png"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vexmora::test
