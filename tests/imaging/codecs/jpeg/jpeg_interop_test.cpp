// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the JPEG encoder writes, read by Pillow; skips, saying so, where
// Pillow is not installed or the corpus is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;

struct PillowCase {
  const char* file;
  // Compared as exact text, so the newline that Python's print adds belongs to it.
  const char* summary;  // mode, size, resolution and profile length as Pillow reports them
};

class JpegPillowTest : public ::testing::TestWithParam<PillowCase> {};

TEST_P(JpegPillowTest, ReadsOurPhotograph) {
  if (!PillowInstalled()) GTEST_SKIP() << "Pillow and numpy for /usr/bin/python3 are missing";
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / GetParam().file), &frames),
            S_OK);
  // The first frame of the photograph gets a resolution and a profile of known values, so the
  // summary does not depend on what the source file carried. The pixels stay as decoded and serve
  // as the reference.
  Image image = frames[0];
  image.dpiX = 300;
  image.dpiY = 150;
  std::vector<Image> profiled;
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / "progressive-test.jpg"),
                         &profiled),
            S_OK);
  // Borrowed from another file; its 3144 bytes are the last number in both expected summaries.
  image.profiles = profiled[0].profiles;
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(EncodeImages(CreateJpegEncoder, {image}, {{FloatOption(L"ImageQuality", 0.9f)}}, &jpeg), S_OK);
  const TempDir dir;
  WriteFileBytes(dir / "out.jpg", jpeg);
  std::vector<uint8_t> pixels;
  // The script turns Pillow's RGB into the BGR order of image.pixels and leaves gray alone. The
  // pixels go to out and the summary to standard output.
  const std::string summary =
      AskPillow(dir / "out.jpg",
                "a = np.asarray(im)\n"
                "if im.mode == 'RGB': a = a[:, :, ::-1]\n"
                "out.write(bytes(np.ascontiguousarray(a)))\n"
                "print(im.mode, im.size[0], im.size[1], im.info['dpi'][0], im.info['dpi'][1],"
                " len(im.info.get('icc_profile', b'')))",
                &pixels);
  EXPECT_EQ(summary, GetParam().summary);
  // Pillow writes rows without padding, so testorig.jpg gives 227 * 149 * 3 = 101469 bytes. The
  // loop below relies on the sizes being equal.
  ASSERT_EQ(pixels.size(), image.pixels.size());
  double squares = 0;
  for (size_t i = 0; i < pixels.size(); ++i) squares += std::pow(double(pixels[i]) - image.pixels[i], 2);
  // The squared error is divided by the pixel bytes within the fraction. An exact match divides by
  // zero, gives infinity and passes.
  EXPECT_GT(10 * std::log10(255.0 * 255.0 * pixels.size() / squares), 38.0);
}

INSTANTIATE_TEST_SUITE_P(Photographs, JpegPillowTest,
                         ::testing::Values(PillowCase{"testorig.jpg", "RGB 227 149 300 150 3144\n"},
                                           PillowCase{"hopper_gray.jpg", "L 128 128 300 150 3144\n"}),
                         [](const auto& info) { return CaseName(info.param.file); });

}  // namespace
