// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// AVIFs that avifenc writes, read by our decoder: irot and imir as the
// frame's orientation, CICP as its colour meaning (HLG as the PQ codes of
// a 1,000-nit display's light), 10- and 12-bit depths; and the clli
// property our encoder adds, which leaves the file readable by avifdec
// and by us with the same pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/codecs/avif/avif_boxes.h"
#include "imaging/codecs/avif/avif_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/com/orientation.h"
#include "imaging/pixels/color_meaning.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// A 16-bit RGB image, every sample at level (0..1).
Image Flat(UINT width, UINT height, double level) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = GUID_WICPixelFormat48bppRGB;
  // Rounded to the nearest code, halves away from zero: level 0.5 gives 32767.5, so 32768
  // (0x8000), stored low byte first as 0x00, 0x80.
  const auto code = static_cast<uint16_t>(std::lround(level * 65535.0));
  // Three samples a pixel; width is widened first so that the product is computed in size_t.
  for (size_t i = 0; i < size_t{width} * height * 3; ++i) {
    image.pixels.push_back(static_cast<BYTE>(code));
    image.pixels.push_back(static_cast<BYTE>(code >> 8));
  }
  return image;
}

class AvifencFiles : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the derived suites need no check of
    // their own.
    if (!Installed("avifenc --version")) GTEST_SKIP() << "avifenc (libavif-bin) is not installed";
  }
  // avifenc's AVIF of image, with its arguments.
  std::vector<uint8_t> Avifenc(const Image& image, const std::string& arguments) {
    std::vector<uint8_t> png;
    // A function that returns a value cannot use ASSERT, so a failure here is recorded and the
    // steps after it still run.
    EXPECT_EQ(EncodeImages(CreatePngEncoder, {image}, {}, &png), S_OK);
    WriteFileBytes(dir / "in.png", png);
    std::string output;
    // The arguments stay unquoted so that "-d 10 --cicp 1/13/6" splits into separate words, while
    // each path is quoted to remain one word.
    const std::string command = "avifenc -s 10 " + arguments + " " + Quoted((dir / "in.png").string()) + " " +
                                Quoted((dir / "out.avif").string());
    EXPECT_EQ(RunCommand(command, &output), 0) << output;
    return ReadFileBytes(dir / "out.avif");
  }
  // GoogleTest builds a new fixture for each test, so the fixed names in.png and out.avif do not
  // meet those of another case.
  TempDir dir;
};

struct OrientationCase {
  const char* name;
  const char* arguments;
  UINT orientation;
};

class AvifOrientation : public AvifencFiles, public testing::WithParamInterface<OrientationCase> {};

// irot turns anticlockwise, then imir mirrors (0: top and bottom, 1: left and right).
TEST_P(AvifOrientation, BecomesTheFramesOrientation) {
  const std::vector<uint8_t> avif = Avifenc(Flat(6, 4, 0.5), GetParam().arguments);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateAvifDecoder, avif, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  // Only the orientation is compared, which is why a flat image will do.
  EXPECT_EQ(OrientationOf(frame.get()), GetParam().orientation);
}

// The expected values are Exif orientations. For irot1_imir0, the anticlockwise quarter turn sends
// (x, y) to (y, W-1-x) and the top-bottom mirror then gives (y, x), a transpose, which is 5;
// mirroring left and right instead gives the other diagonal, 7. The names become part of the test
// names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Transforms, AvifOrientation,
    testing::Values(OrientationCase{"none", "", 1}, OrientationCase{"irot1", "--irot 1", 8},
                    OrientationCase{"irot2", "--irot 2", 3}, OrientationCase{"irot3", "--irot 3", 6},
                    OrientationCase{"imir0", "--imir 0", 4}, OrientationCase{"imir1", "--imir 1", 2},
                    OrientationCase{"irot1_imir0", "--irot 1 --imir 0", 5},
                    OrientationCase{"irot1_imir1", "--irot 1 --imir 1", 7}),
    [](const testing::TestParamInfo<OrientationCase>& info) { return info.param.name; });

struct MeaningCase {
  const char* name;
  const char* arguments;
  double level;  // of the samples written
  bool hdr;      // read as PQ
  Primaries primaries;
  // A PQ row expects the light of its own level. The HLG row is derived: a signal of 0.75 is scene
  // light of about 0.265, which raised to the system gamma of 1.2 gives 0.203, or 203 nits of
  // 1,000.
  double nits;  // what the decoded PQ codes stand for (hdr only)
};

class AvifMeaning : public AvifencFiles, public testing::WithParamInterface<MeaningCase> {};

TEST_P(AvifMeaning, ComesFromCicp) {
  const MeaningCase& c = GetParam();
  const std::vector<uint8_t> avif = Avifenc(Flat(8, 8, c.level), c.arguments);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateAvifDecoder, avif, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ColorMeaning meaning;
  ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
  EXPECT_EQ(meaning.IsHdr(), c.hdr);
  Image image;
  ASSERT_EQ(ReadImage(frame.get(), &image), S_OK);
  // Checked for every row: 10-bit and 12-bit files alike come out as 16-bit samples.
  EXPECT_EQ(image.format, GUID_WICPixelFormat48bppRGB);
  // The primaries and nits of an SDR row are not compared, so its 0 nits is only a filler.
  if (!c.hdr) return;
  EXPECT_EQ(meaning.transfer, Transfer::Pq);
  EXPECT_EQ(meaning.primaries, c.primaries);
  // The first red sample speaks for the whole flat image. The shift binds tighter than the or, so
  // bytes 0x00, 0x80 join to 0x8000, about 0.5 of full scale.
  const double code = (image.pixels[0] | image.pixels[1] << 8) / 65535.0;
  // The tolerance is relative, because one PQ code step covers more nits the brighter the light: 2
  // % of 203 is about 4 nits.
  EXPECT_NEAR(PqToNits(static_cast<float>(code)), c.nits, c.nits * 0.02);
}

// HLG at 75 % is BT.2408's reference white, 203 nits, on a 1,000-nit display.
INSTANTIATE_TEST_SUITE_P(Cicp, AvifMeaning,
                         testing::Values(MeaningCase{"srgb_10bit", "-d 10 --cicp 1/13/6", 0.5, false,
                                                     Primaries::Bt709, 0},
                                         MeaningCase{"pq_bt2020_12bit", "-l -d 12 --cicp 9/16/0", 0.58, true,
                                                     Primaries::Bt2020, PqToNits(0.58f)},
                                         MeaningCase{"pq_bt709_10bit", "-l -d 10 --cicp 1/16/0", 0.5, true,
                                                     Primaries::Bt709, PqToNits(0.5f)},
                                         MeaningCase{"hlg_bt2020_12bit", "-l -d 12 --cicp 9/18/0", 0.75, true,
                                                     Primaries::Bt2020, 203.0}),
                         [](const testing::TestParamInfo<MeaningCase>& info) { return info.param.name; });

// Seeded noise with alpha: two items (colour and alpha), both in mdat.
std::vector<uint8_t> NoisyAvif() {
  ComPtr<IWICBitmap> bitmap = NoisyBgraBitmap(33, 17, 7);
  std::vector<uint8_t> avif;
  EXPECT_EQ(EncodeSource(CreateAvifEncoder, bitmap.get(), &avif), S_OK);
  return avif;
}

TEST(AvifBoxes, ClliIsFoundAgainAndThePixelsStayWhereTheyWere) {
  const std::vector<uint8_t> plain = NoisyAvif();
  // Shows that the encoder wrote no light level by itself, so the one found below comes from
  // AddContentLightLevel.
  EXPECT_FALSE(avif::FindContentLightLevel(plain));
  std::vector<uint8_t> withClli = plain;
  const avif::ContentLightLevel level{1234, 321};
  ASSERT_EQ(avif::AddContentLightLevel(level, &withClli), S_OK);
  // The clli box takes 12 bytes, an 8-byte header and two 16-bit values, and tying it to the
  // colour item takes one more.
  EXPECT_EQ(withClli.size(), plain.size() + 13);
  EXPECT_EQ(avif::FindContentLightLevel(withClli), level);
  std::vector<Image> before, after;
  ASSERT_EQ(DecodeImages(CreateAvifDecoder, plain, &before), S_OK);
  ASSERT_EQ(DecodeImages(CreateAvifDecoder, withClli, &after), S_OK);
  // The added bytes sit ahead of mdat and push the coded data back, so the stored item offsets
  // must grow by as much; left alone, they would make the decoder read from the wrong place.
  EXPECT_EQ(after[0].pixels, before[0].pixels);
  // Without avifdec only this last part is left out; the checks above have already run.
  if (Installed("avifdec --version")) {
    TempDir dir;
    WriteFileBytes(dir / "clli.avif", withClli);
    std::string output;
    EXPECT_EQ(RunCommand("avifdec " + Quoted((dir / "clli.avif").string()) + " " +
                             Quoted((dir / "out.png").string()),
                         &output),
              0)
        << output;
  }
}

TEST(AvifBoxes, RefusesFilesNotLaidOutAsLibavifWritesThem) {
  const std::vector<uint8_t> avif = NoisyAvif();
  // An empty file and three prefixes of a valid one. The prefixes need NoisyAvif to return at
  // least 200 bytes, or the iterators would pass its end.
  const std::vector<std::vector<uint8_t>> bad = {{},
                                                 std::vector<uint8_t>(avif.begin(), avif.begin() + 24),
                                                 std::vector<uint8_t>(avif.begin(), avif.begin() + 60),
                                                 std::vector<uint8_t>(avif.begin(), avif.begin() + 200)};
  for (const auto& file : bad) {
    // AddContentLightLevel edits its vector in place, so it gets a copy and the original stays for
    // comparison.
    std::vector<uint8_t> copy = file;
    EXPECT_EQ(avif::AddContentLightLevel({100, 10}, &copy), WINCODEC_ERR_BADHEADER)
        << file.size() << " bytes";
    // A refusal must leave the file as it was, with no half-made edit.
    EXPECT_EQ(copy, file);
    EXPECT_FALSE(avif::FindContentLightLevel(file));
  }
}

}  // namespace
}  // namespace vexmora::test
