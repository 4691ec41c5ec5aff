// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Strips packed on the cores the process has free: the file is the same
// byte for byte on one core, two and many, and decodes to its source.

#include <gtest/gtest.h>

#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/concurrency/core_budget.h"
#include "tests/imaging/codecs/tiff/tiff_test_images.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

// Noise below, smooth ramps above, so that Deflate finds matches in part of
// the strips and none in the rest.
Image PartlySmooth(const GUID& format) {
  Image image = NoiseImage(format, 333, 1203, 11);
  const UINT stride = image.stride();
  for (UINT y = 0; y < image.height / 2; ++y) {
    for (UINT x = 0; x < stride; ++x)
      image.pixels[size_t{stride} * y + x] = static_cast<BYTE>((x / 7 + y) & 0xFF);
  }
  return image;
}

struct ParallelCase {
  GUID format;
  uint8_t method;  // TiffCompressionMethod
};

class TiffParallel : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(TiffParallel, WritesTheSameBytesOnAnyNumberOfCores) {
  const Image image = PartlySmooth(GetParam().format);
  EncodeSettings settings;
  settings.options = {ByteOption(L"TiffCompressionMethod", GetParam().method),
                      FloatOption(L"CompressionQuality", 0.5f)};
  std::vector<uint8_t> first;
  for (unsigned cores : {1u, 2u, 8u}) {
    SCOPED_TRACE(cores);
    CoreBudgetOf budget(cores);
    std::vector<Image> decoded;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(RoundTrip(CreateTiffEncoder, CreateTiffDecoder, {image}, settings, &decoded, 0, &bytes), S_OK);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].format == image.format);
    EXPECT_TRUE(decoded[0].pixels == image.pixels) << "pixels differ";
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << "the file changed with the number of cores";
    }
  }
}

// Each predictor Deflate uses (none, horizontal on bytes and on 16-bit
// samples, floating point on halves and floats), and stored strips.
INSTANTIATE_TEST_SUITE_P(Table, TiffParallel,
                         ::testing::Values(ParallelCase{GUID_WICPixelFormat24bppRGB, 0},
                                           ParallelCase{GUID_WICPixelFormat64bppRGBA, 0},
                                           ParallelCase{GUID_WICPixelFormat8bppIndexed, 3},
                                           ParallelCase{GUID_WICPixelFormat64bppRGBAHalf, 0},
                                           ParallelCase{GUID_WICPixelFormat96bppRGBFloat, 0},
                                           ParallelCase{GUID_WICPixelFormat40bppCMYKAlpha, 1}),
                         [](const auto& info) { return CaseName(FindPixelFormat(info.param.format)->name); });

}  // namespace
}  // namespace vexmora::test
