// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/imaging/codecs/bmp/rgba_reference.h"

#include <cstdio>
#include <sstream>

#include "tests/support/external_tools.h"

namespace vexmora::test {
namespace {

// Prints "width height\n" and the RGBA bytes, or nothing when Pillow fails.
constexpr const char* kScript =
    "import sys\n"
    "from PIL import Image\n"
    "try:\n"
    "    im = Image.open(sys.argv[1]); im.load(); im = im.convert('RGBA')\n"
    "except Exception:\n"
    "    sys.exit(1)\n"
    "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n";

// Adding half of max before dividing rounds to the nearest value: 16 of 31 gives (4080 + 15) / 31
// = 132, and max itself gives 255.
uint8_t Scale(uint32_t value, uint32_t max) { return static_cast<uint8_t>((value * 255 + max / 2) / max); }

}  // namespace

// Runs the script in a child process and reads its output through a pipe. A result needs a
// readable size line, the full number of pixel bytes and a zero exit status; anything less returns
// empty.
std::optional<Rgba> PillowRgba(const std::filesystem::path& file) {
  const std::string command =
      std::string(kPython) + " -c " + Quoted(kScript) + " " + Quoted(file.string()) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  Rgba image;
  std::optional<Rgba> result;
  // The newline is taken by fgetc rather than by the format string, because whitespace in a scanf
  // format would also swallow leading pixel bytes such as 10 or 32.
  if (std::fscanf(pipe, "%u %u", &image.width, &image.height) == 2 && std::fgetc(pipe) == '\n') {
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    if (std::fread(image.pixels.data(), 1, image.pixels.size(), pipe) == image.pixels.size()) result = image;
  }
  // pclose waits for the child and returns its status. It has to run on every path once the pipe
  // is open, so the result is held back until here.
  if (::pclose(pipe) != 0) return std::nullopt;
  return result;
}

Rgba ToRgba(const Image& image) {
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.reserve(static_cast<size_t>(image.width) * image.height * 4);
  const PixelFormatInfo& info = *FindPixelFormat(image.format);
  const UINT bits = info.bitsPerPixel;
  for (UINT y = 0; y < image.height; ++y) {
    const BYTE* row = image.pixels.data() + static_cast<size_t>(y) * image.stride();
    for (UINT x = 0; x < image.width; ++x) {
      uint8_t r = 0, g = 0, b = 0, a = 255;
      if (info.IsIndexed()) {
        const UINT bit = x * bits;
        // The reverse of the packing in the indexed formats: at 4 bits, x = 3 starts at bit 12, so
        // byte 1 is shifted by 0 and masked with 15.
        const UINT index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index past the palette's end reads as opaque black.
        const WICColor c = index < image.palette.size() ? image.palette[index] : 0xFF000000u;
        r = static_cast<uint8_t>(c >> 16), g = static_cast<uint8_t>(c >> 8), b = static_cast<uint8_t>(c);
        a = static_cast<uint8_t>(c >> 24);
      } else if (image.format == GUID_WICPixelFormat16bppBGR555 ||
                 image.format == GUID_WICPixelFormat16bppBGR565) {
        const uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
        const bool six = image.format == GUID_WICPixelFormat16bppBGR565;
        // In 565 red is the top 5 bits, so the shift alone isolates it. In 555 bit 15 lies above
        // red and is masked off.
        r = Scale(six ? w >> 11 : (w >> 10) & 31, 31);
        g = six ? Scale((w >> 5) & 63, 63) : Scale((w >> 5) & 31, 31);
        b = Scale(w & 31, 31);
      } else {
        const UINT bytes = bits / 8;
        const BYTE* p = row + static_cast<size_t>(x) * bytes;
        b = p[0], g = p[1], r = p[2];
        // Only this format carries alpha; the others keep the opaque default.
        if (image.format == GUID_WICPixelFormat32bppBGRA) a = p[3];
      }
      out.pixels.insert(out.pixels.end(), {r, g, b, a});
    }
  }
  return out;
}

// Compares byte by byte and stops at the first difference. A mask, when given, must have the same
// size as the images, since it is read at the same positions.
std::string FirstDifference(const Rgba& ours, const Rgba& reference, int tolerance, const Rgba* mask) {
  if (ours.width != reference.width || ours.height != reference.height) return "sizes differ";
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    // i | 3 is the index of the same pixel's alpha byte, for example 7 for i = 5. Anything short
    // of full opacity in the mask skips the channel.
    if (mask && mask->pixels[i | 3] != 255) continue;
    if (std::abs(ours.pixels[i] - reference.pixels[i]) > tolerance) {
      const size_t pixel = i / 4;
      std::ostringstream text;
      // At width 3, byte 18 belongs to pixel 4, reported as (1, 1) channel 2. The int casts make
      // the stream print numbers, since it would print uint8_t values as characters.
      text << "pixel (" << pixel % ours.width << ", " << pixel / ours.width << ") channel " << i % 4 << ": "
           << int{ours.pixels[i]} << " vs " << int{reference.pixels[i]};
      return text.str();
    }
  }
  return "";
}

}  // namespace vexmora::test
