// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// CMYK JPEGs as Adobe's applications write them (inverted, with APP14, as
// CMYK or as YCCK) and as others do, made here with libjpeg itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "tests/support/codec_harness.h"

// jpeglib.h wants size_t and FILE declared first.
#include <jpeglib.h>

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// Builds flat 16 x 16 CMYK JPEGs in memory with libjpeg and checks that the decoder returns the
// same ink amounts whether the file stores them inverted with an Adobe marker, as YCCK, or plain.
constexpr JDIMENSION kSize = 16;
// Four different values, so swapped channels show up; a missed inversion would turn 10 into 245.
constexpr BYTE kInk[4] = {10, 80, 160, 240};

Bytes FlatCmykJpeg(J_COLOR_SPACE stored, bool adobe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = cinfo.image_height = kSize;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  // Has to follow jpeg_set_defaults, which chooses a stored colour space itself.
  jpeg_set_colorspace(&cinfo, stored);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // Set after jpeg_set_colorspace, which turns the marker on for CMYK and YCCK and would undo an
  // earlier choice.
  cinfo.write_Adobe_marker = adobe;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(kSize * 4);
  for (JDIMENSION i = 0; i < row.size(); ++i) row[i] = adobe ? 255 - kInk[i % 4] : kInk[i % 4];
  for (JDIMENSION y = 0; y < kSize; ++y) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // out and size are final once jpeg_finish_compress has run. The buffer comes from malloc, so it
  // is copied and then freed here.
  Bytes bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&cinfo);
  return bytes;
}

struct CmykCase {
  const char* name;
  J_COLOR_SPACE stored;
  bool adobe;
};

class JpegCmykTest : public ::testing::TestWithParam<CmykCase> {};

TEST_P(JpegCmykTest, InkComesBackAsWritten) {
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, FlatCmykJpeg(GetParam().stored, GetParam().adobe), &frames),
            S_OK);
  ASSERT_EQ(frames[0].format, GUID_WICPixelFormat32bppCMYK);
  for (size_t i = 0; i < frames[0].pixels.size(); ++i) {
    // JPEG is lossy even at quality 100, and YCCK adds a colour conversion, hence the margin of 3.
    ASSERT_NEAR(frames[0].pixels[i], kInk[i % 4], 3) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, JpegCmykTest,
                         ::testing::Values(CmykCase{"adobe_cmyk", JCS_CMYK, true},
                                           CmykCase{"adobe_ycck", JCS_YCCK, true},
                                           CmykCase{"plain_cmyk", JCS_CMYK, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
