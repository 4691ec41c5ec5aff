// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// An animated GIF through the engine and the real imaging layer: into GIF
// every frame shows the same picture for the same time, with the same loop
// count; into a format without timing the frames stay and the report says
// the timing was dropped.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/wic_transcoder.h"
#include "imaging/factory.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/frame_timing.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Converts one animated GIF of the corpus into GIF and into TIFF, then compares source and output
// frame by frame. DecodeFrames reads both files the same way, as BGRA pixels with the timing where
// a frame has one, so the comparison does not depend on how a format stores its pixels. The
// transcoder's reports are checked first, then the number of frames, and only then the frames
// themselves, since the loop uses one index for both lists.
struct Frame {
  std::vector<BYTE> bgra;
  bool timed = false;
  FrameTiming timing;
};

// Gives the frames read before the first failure. A file that does not open gives an empty list
// and no failure of its own, so the caller has to check the count.
std::vector<Frame> DecodeFrames(IWICImagingFactory* factory, const fs::path& file) {
  std::vector<Frame> frames;
  ComPtr<IWICBitmapDecoder> decoder;
  factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                     WICDecodeMetadataCacheOnDemand, decoder.put());
  UINT count = 0;
  if (!decoder || FAILED(decoder->GetFrameCount(&count))) return frames;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    Image image;
    Frame decoded;
    // The chain stops at the first failure, so no step uses an object that the one before did not
    // make.
    if (FAILED(decoder->GetFrame(i, frame.put())) || FAILED(CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom)) ||
        FAILED(ReadImage(converter.get(), &image))) {
      // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
      // and the loop left by hand.
      ADD_FAILURE() << file << " frame " << i;
      return frames;
    }
    decoded.bgra = image.pixels;
    // Asked of the decoder's frame, not of the converter made over it.
    decoded.timed = TimingOf(frame.get(), &decoded.timing);
    frames.push_back(decoded);
  }
  return frames;
}

struct AnimationCase {
  const char* extension;
  // When false, the report must say the timing was dropped and the output's frames must have none.
  bool keepsTiming;
};

class AnimationTranscode : public ::testing::TestWithParam<AnimationCase> {};

TEST_P(AnimationTranscode, FramesAndTimingSurviveWhereTheFormatHoldsThem) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const AnimationCase& c = GetParam();
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  const fs::path input = CorpusDir() / "other" / "dispose_bgnd.gif";
  const TempDir dir;
  const fs::path output = dir / (std::string("out.") + c.extension);
  CWicTranscoder transcoder;
  transcoder.SetLossless(true);
  ASSERT_TRUE(transcoder.TranscodeFile(factory, input.wstring().c_str(), output.wstring().c_str()));
  const auto& reports = transcoder.GetHdrReports();
  const bool dropped =
      std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.timingDropped; });
  EXPECT_EQ(dropped, !c.keepsTiming);

  const std::vector<Frame> source = DecodeFrames(factory.get(), input);
  const std::vector<Frame> converted = DecodeFrames(factory.get(), output);
  // Fixes the corpus file's frame count, so an empty list on both sides cannot pass.
  ASSERT_EQ(source.size(), 5u);
  ASSERT_EQ(converted.size(), source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    // Compared as a bool, so a mismatch names the frame and does not print its pixels.
    EXPECT_TRUE(converted[i].bgra == source[i].bgra) << "frame " << i;
    ASSERT_TRUE(source[i].timed);
    // Pins the source's delay: a reader that gave 0 for both files would otherwise pass.
    EXPECT_EQ(source[i].timing.delay, 100u);
    EXPECT_EQ(converted[i].timed, c.keepsTiming) << i;
    // A TIFF frame has no timing to compare, only the default values of its struct.
    if (c.keepsTiming) {
      EXPECT_EQ(converted[i].timing.delay, source[i].timing.delay) << i;
      EXPECT_EQ(converted[i].timing.loops, source[i].timing.loops) << i;
      EXPECT_EQ(converted[i].timing.loopCount, source[i].timing.loopCount) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, AnimationTranscode,
                         ::testing::Values(AnimationCase{"gif", true}, AnimationCase{"tif", false}),
                         [](const auto& info) { return std::string(info.param.extension); });

}  // namespace
}  // namespace vexmora::test
