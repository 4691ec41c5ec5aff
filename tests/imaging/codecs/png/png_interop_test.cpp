// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the PNG encoder writes, read by Pillow; skips, saying so, where
// Pillow is not installed.
#include <gtest/gtest.h>

#include <string>

#include "imaging/codecs/png/png_codec.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;

// One encoding to check: the source format, the encoder's interlace setting, and the exact line
// the script must print, newline included.
struct PillowCase {
  GUID format;
  bool interlaced;
  const char* summary;  // mode, size, resolution and tRNS entries as Pillow reports them
};

// A repeatable image of pseudo-random bytes in the given format, which must be one that
// FindPixelFormat knows, as its result is dereferenced unchecked.
Image Noise(const GUID& format) {
  const PixelFormatInfo& info = *FindPixelFormat(format);
  Image image;
  image.width = 37;
  image.height = 29;
  image.format = format;
  // The two resolutions differ so that swapped axes would show.
  image.dpiX = 300;
  image.dpiY = 150;
  if (info.IsIndexed()) {
    for (WICColor i = 0; i < 256; ++i) {
      // Entry 7 alone is translucent: it becomes 0x30070E15. A tRNS chunk may stop after the last
      // entry that is not opaque, so entries 0 to 7 make the 8 that the indexed case expects.
      image.palette.push_back((i == 7 ? 0x30u : 0xFFu) << 24 | i * 0x010203u);
    }
  }
  uint32_t state = 17;
  const UINT stride = image.stride();
  for (size_t i = 0; i < size_t{stride} * image.height; ++i) {
    // The state wraps modulo 2^32 by design. The byte is taken from the top because the low bits
    // of such a generator repeat after short periods.
    state = state * 1664525 + 1013904223;
    // Bits past a row's last pixel stay clear, as Pillow leaves them.
    const bool padding = info.bitsPerPixel == 1 && i % stride == stride - 1;
    image.pixels.push_back(static_cast<BYTE>(state >> 24) & (padding ? 0xE0 : 0xFF));
  }
  return image;
}

// Pillow's memory order: RGB(A) where ours is BGR(A).
std::vector<BYTE> InPillowOrder(const Image& image) {
  std::vector<BYTE> pixels = image.pixels;
  const PixelFormatInfo& info = *FindPixelFormat(image.format);
  if (info.channels[0] == 'B') {
    const UINT step = info.bitsPerPixel / 8;
    // Swaps the outer two colour bytes and leaves green, and alpha where there is one, in place.
    // It steps through the buffer as a whole, so rows must be packed: 37 pixels of 24 bits are 111
    // bytes.
    for (size_t i = 0; i + 2 < pixels.size(); i += step) std::swap(pixels[i], pixels[i + 2]);
  }
  return pixels;
}

class PngPillowTest : public ::testing::TestWithParam<PillowCase> {};

TEST_P(PngPillowTest, ReadsOurPixels) {
  if (!PillowInstalled()) GTEST_SKIP() << "Pillow and numpy for /usr/bin/python3 are missing";
  const Image image = Noise(GetParam().format);
  std::vector<uint8_t> png;
  ASSERT_EQ(EncodeImages(CreatePngEncoder, {image}, {{BoolOption(L"InterlaceOption", GetParam().interlaced)}},
                         &png),
            S_OK);
  const TempDir dir;
  WriteFileBytes(dir / "out.png", png);
  std::vector<uint8_t> pixels;
  const std::string summary = AskPillow(dir / "out.png",
                                        "a = im.tobytes() if im.mode == '1' else np.asarray(im)\n"
                                        "if im.mode == 'I': a = a.astype('<u2')\n"
                                        "out.write(bytes(a))\n"
                                        "print(im.mode, im.size[0], im.size[1], round(im.info['dpi'][0]),"
                                        " round(im.info['dpi'][1]), len(im.info.get('transparency', b'')))",
                                        &pixels);
  EXPECT_EQ(summary, GetParam().summary);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers.
  EXPECT_TRUE(pixels == InPillowOrder(image)) << "Pillow's pixels differ";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngPillowTest,
    ::testing::Values(PillowCase{GUID_WICPixelFormatBlackWhite, false, "1 37 29 300 150 0\n"},
                      PillowCase{GUID_WICPixelFormat8bppGray, false, "L 37 29 300 150 0\n"},
                      PillowCase{GUID_WICPixelFormat16bppGray, false, "I 37 29 300 150 0\n"},
                      PillowCase{GUID_WICPixelFormat24bppBGR, false, "RGB 37 29 300 150 0\n"},
                      PillowCase{GUID_WICPixelFormat24bppBGR, true, "RGB 37 29 300 150 0\n"},
                      PillowCase{GUID_WICPixelFormat32bppBGRA, false, "RGBA 37 29 300 150 0\n"},
                      PillowCase{GUID_WICPixelFormat8bppIndexed, false, "P 37 29 300 150 8\n"}),
    [](const auto& info) {
      // The suffix keeps the two 24bppBGR cases apart, as test names within a suite must be
      // unique.
      return CaseName(std::string(FindPixelFormat(info.param.format)->name) +
                      (info.param.interlaced ? "_interlaced" : ""));
    });

}  // namespace
