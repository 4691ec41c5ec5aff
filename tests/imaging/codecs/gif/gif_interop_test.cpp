// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the GIF encoder writes, read by Pillow; skips, saying so, where
// Pillow is not installed.
#include <gtest/gtest.h>

#include "imaging/codecs/gif/gif_codec.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;

// Encodes two indexed frames of 37 x 23, has Pillow read the file in a separate Python process,
// and compares the bytes the script writes out with those worked out from the source images.
// Indexed fills palette and pixels from the seed alone, so the expected bytes are the same on each
// run.
Image Indexed(UINT colors, uint32_t seed) {
  Image image;
  image.width = 37;
  image.height = 23;
  image.format = GUID_WICPixelFormat8bppIndexed;
  for (UINT i = 0; i < colors; ++i) {
    image.palette.push_back(0xFF000000u | ((i + seed) * 0x9E3779u & 0xFFFFFF));
  }
  for (UINT i = 0; i < image.width * image.height; ++i) {
    seed = seed * 1664525 + 1013904223;
    image.pixels.push_back(static_cast<BYTE>((seed >> 16) % colors));
  }
  return image;
}

TEST(GifPillowTest, ReadsOurFramesAndTables) {
  if (!PillowInstalled()) GTEST_SKIP() << "Pillow and numpy for /usr/bin/python3 are missing";
  Image first = Indexed(200, 1);
  first.palette[5] &= 0x00FFFFFF;
  const Image second = Indexed(7, 2);
  std::vector<uint8_t> gif;
  EncodeSettings settings;
  settings.containerPalette = true;
  ASSERT_EQ(EncodeImages(CreateGifEncoder, {first, second}, settings, &gif), S_OK);
  const TempDir dir;
  WriteFileBytes(dir / "out.gif", gif);
  std::vector<uint8_t> bytes;
  const std::string summary =
      AskPillow(dir / "out.gif",
                "out.write(bytes(np.asarray(im)))\n"
                "out.write(bytes(im.getpalette()[:600]))\n"
                "print(im.mode, im.size[0], im.size[1], im.n_frames, im.info['transparency'])\n"
                "im.seek(1)\n"
                "out.write(bytes(np.asarray(im.convert('RGB'))))",
                &bytes);
  // Mode, width, height, frame count, and the transparent index, which is the entry whose alpha
  // was cleared above.
  EXPECT_EQ(summary, "P 37 23 2 5\n");
  // Follows the order of the script's writes: 851 indices, 200 * 3 = 600 palette bytes, then the
  // second frame as RGB.
  std::vector<uint8_t> expected = first.pixels;
  for (WICColor c : first.palette) expected.insert(expected.end(), {BYTE(c >> 16), BYTE(c >> 8), BYTE(c)});
  // Compared as colours, so Pillow's own numbering of a later frame does not matter. The frame is
  // opaque and covers the first, so nothing of that shows through.
  for (BYTE index : second.pixels) {
    const WICColor c = second.palette[index];
    expected.insert(expected.end(), {BYTE(c >> 16), BYTE(c >> 8), BYTE(c)});
  }
  EXPECT_TRUE(bytes == expected) << "Pillow's frames differ";
}

}  // namespace
