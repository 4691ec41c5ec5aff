// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/imaging/codecs/exr/exr_fixtures.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfTiledOutputFile.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/pixels/sample_math.h"

namespace vexmora::test {
namespace {

// A growing memory file with a seekable position. The library returns to earlier bytes to fill in
// its offset table, so appending alone would not do.
class VectorOut final : public Imf::OStream {
 public:
  VectorOut() : Imf::OStream("fixture") {}
  void write(const char c[], int n) override {
    // Grows the buffer but never shrinks it. Writing 8 bytes at position 40 of a 100-byte file
    // replaces those 8 and keeps the rest.
    if (bytes.size() < position_ + n) bytes.resize(position_ + n);
    std::memcpy(bytes.data() + position_, c, n);
    position_ += n;
  }
  uint64_t tellp() override { return position_; }
  void seekp(uint64_t position) override { position_ = position; }

  std::vector<uint8_t> bytes;

 private:
  uint64_t position_ = 0;
};

// Reads from the caller's vector without copying it, so the vector must outlive this stream.
class VectorIn final : public Imf::IStream {
 public:
  explicit VectorIn(const std::vector<uint8_t>& bytes) : Imf::IStream("fixture"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    // A short read has to throw, since the return value only tells whether bytes remain after a
    // successful read.
    if (position_ + n > bytes_.size()) throw Iex::InputExc("short");
    std::memcpy(c, bytes_.data() + position_, n);
    position_ += n;
    // Reading exactly up to the end succeeds and returns false.
    return position_ < bytes_.size();
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t position_ = 0;
};

const char* const kRgba[] = {"R", "G", "B", "A"};

// The samples of a level, as a file's channels hold them, with their slices.
struct Planes {
  // Both vectors are filled, but the slices in frameBuffer point into just one of them. They hold
  // raw pointers, so the vectors must not be resized, and the Planes must live until the library
  // has written the pixels.
  std::vector<float> floats;
  std::vector<Imath::half> halves;
  Imf::FrameBuffer frameBuffer;
};

std::vector<std::string> ChannelNames(const ExrFixture& f) {
  // Given names replace the default set and make the alpha flag irrelevant. Their order picks the
  // sample pattern: the fourth name gets the alpha values.
  if (!f.channels.empty()) return f.channels;
  return f.alpha ? std::vector<std::string>{"R", "G", "B", "A"} : std::vector<std::string>{"R", "G", "B"};
}

void FillPlanes(const ExrFixture& f, const Imath::Box2i& window, Planes* planes) {
  // The window's max is inclusive, hence the + 1.
  const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
  const std::vector<std::string> names = ChannelNames(f);
  const int channels = static_cast<int>(names.size());
  const size_t count = size_t(width) * height * channels;
  planes->floats.resize(count);
  planes->halves.resize(count);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const size_t i = (size_t(y) * width + x) * channels + c;
        // Coordinates count from the window's top left, so moving the origin leaves the samples
        // unchanged.
        planes->floats[i] = FixtureSample(x, y, c);
        planes->halves[i] = Imath::half(planes->floats[i]);
      }
    }
  }
  for (int c = 0; c < channels; ++c) {
    const size_t bytes = f.half ? 2 : 4;
    const char* base = f.half ? reinterpret_cast<const char*>(planes->halves.data())
                              : reinterpret_cast<const char*>(planes->floats.data());
    // Slice::Make takes the address of the window's first pixel and allows for the origin itself.
    // For half RGB 9 pixels wide, green starts at byte 2, with pixels 6 bytes and rows 54 bytes
    // apart.
    planes->frameBuffer.insert(names[c],
                               Imf::Slice::Make(f.half ? Imf::HALF : Imf::FLOAT, base + c * bytes, window,
                                                bytes * channels, bytes * channels * width));
  }
}

}  // namespace

float FixtureSample(int x, int y, int c) {
  // Alpha cycles through 0.25, 0.5, 0.75 and 1 and is never 0. Pixel (1, 1) gives 3 % 4 = 3, so
  // 1.0.
  if (c == 3) return 0.25f + float((x + 2 * y) % 4) * 0.25f;
  // The remainder runs from 0 to 22, giving -1 to 4.5, as long as x and y are not negative. Sample
  // 1 of pixel (2, 1) is (14 + 13 + 5) % 23 = 9, so 9 / 4 - 1 = 1.25.
  return float((x * 7 + y * 13 + c * 5) % 23) / 4.0f - 1.0f;
}

std::vector<uint8_t> WriteExrFixture(const ExrFixture& f) {
  // Both corners are inclusive: a width of 9 from originX -3 covers columns -3 to 5.
  Imath::Box2i window(Imath::V2i(f.originX, f.originY),
                      Imath::V2i(f.originX + f.width - 1, f.originY + f.height - 1));
  Imf::Header header(window, window);
  header.compression() = f.compression;
  const Imf::PixelType type = f.half ? Imf::HALF : Imf::FLOAT;
  for (const std::string& name : ChannelNames(f)) header.channels().insert(name, Imf::Channel(type));
  if (f.chromaticities) {
    const auto& v = *f.chromaticities;
    Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(v[0], v[1]), Imath::V2f(v[2], v[3]),
                                                       Imath::V2f(v[4], v[5]), Imath::V2f(v[6], v[7])));
  }
  if (f.xDensity > 0) Imf::addXDensity(header, f.xDensity);
  VectorOut out;
  // The file object lives only inside its branch, because its destructor writes the final offset
  // table into out. The bytes are complete only after the branch ends.
  if (!f.tiled) {
    Planes planes;
    FillPlanes(f, window, &planes);
    Imf::OutputFile file(out, header);
    file.setFrameBuffer(planes.frameBuffer);
    file.writePixels(f.height);
  } else {
    // The tile description must be in the header before the file is opened with it.
    header.setTileDescription(
        Imf::TileDescription(f.tileWidth, f.tileHeight, f.mipmaps ? Imf::MIPMAP_LEVELS : Imf::ONE_LEVEL));
    Imf::TiledOutputFile file(out, header);
    // Every level is filled with the pattern afresh from its own top left, so a smaller level is
    // not a reduction of the larger one. With mipmaps, 9x7 gives levels of 9x7, 4x3, 2x1 and 1x1.
    for (int level = 0; level < file.numLevels(); ++level) {
      Planes planes;
      FillPlanes(f, file.dataWindowForLevel(level), &planes);
      file.setFrameBuffer(planes.frameBuffer);
      // Tile ranges are inclusive. At level 0, 9x7 in 4x4 tiles has columns 0 to 2 and rows 0 to
      // 1.
      file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
    }
  }
  return out.bytes;
}

std::vector<float> ReadWithLibrary(const std::vector<uint8_t>& bytes, int* width, int* height,
                                   const std::string& layer) {
  VectorIn in(bytes);
  Imf::InputFile file(in);
  const Imath::Box2i window = file.header().dataWindow();
  *width = window.max.x - window.min.x + 1;
  *height = window.max.y - window.min.y + 1;
  std::vector<float> pixels(size_t(*width) * *height * 4);
  // Gray is Y alone, read into red and copied to green and blue.
  const bool gray = !file.header().channels().findChannel("R") && file.header().channels().findChannel("Y");
  Imf::FrameBuffer frameBuffer;
  for (int c = 0; c < 4; ++c) {
    // Each channel lands in its own float of a 16-byte pixel, and the library widens half to
    // float. A channel the file lacks takes the fill value: 0 for colour, 1 for alpha.
    frameBuffer.insert(gray && c == 0 ? std::string("Y") : layer + kRgba[c],
                       Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, window, 16, size_t(16) * *width, 1, 1,
                                        c == 3 ? 1.0 : 0.0));
  }
  file.setFrameBuffer(frameBuffer);
  file.readPixels(window.min.y, window.max.y);
  // The loop condition includes gray, so colour files skip it.
  for (size_t p = 0; gray && p < pixels.size(); p += 4) pixels[p + 1] = pixels[p + 2] = pixels[p];
  return pixels;
}

Imf::Compression ExrCompressionOf(const std::vector<uint8_t>& bytes) {
  VectorIn in(bytes);
  Imf::InputFile file(in);
  return file.header().compression();
}

std::optional<std::array<float, 8>> ExrChromaticitiesOf(const std::vector<uint8_t>& bytes) {
  VectorIn in(bytes);
  Imf::InputFile file(in);
  // Tells a missing attribute apart from one that holds the library's default values.
  if (!Imf::hasChromaticities(file.header())) return std::nullopt;
  const Imf::Chromaticities& c = Imf::chromaticities(file.header());
  // Copies the values out, since c refers to the header of a file that closes on return.
  return std::array<float, 8>{c.red.x,  c.red.y,  c.green.x, c.green.y,
                              c.blue.x, c.blue.y, c.white.x, c.white.y};
}

// Samples are taken in stored order, so a colour format must have red first.
std::vector<float> RgbaOf(const Image& image) {
  const PixelFormatInfo& info = *FindPixelFormat(image.format);
  const bool half = info.sample == SampleType::Half;
  const unsigned samples = info.ChannelCount();
  const bool alpha = info.HasAlpha();
  const bool gray = info.channels[0] == 'K';
  std::vector<float> out;
  for (UINT y = 0; y < image.height; ++y) {
    const BYTE* row = image.pixels.data() + size_t{image.stride()} * y;
    for (UINT x = 0; x < image.width; ++x) {
      for (unsigned c = 0; c < 4; ++c) {
        if (c == 3 && !alpha) {
          out.push_back(1.0f);
          continue;
        }
        // Steps by all samples of a pixel, padding included, while gray reads its single sample
        // for red, green and blue alike.
        const size_t i = size_t{x} * samples + (gray ? 0 : c);
        if (half) {
          uint16_t h;
          // Copied bytewise because the pixel buffer is a plain byte array with no promise of
          // alignment.
          std::memcpy(&h, row + i * 2, 2);
          out.push_back(HalfToFloat(h));
        } else {
          float v;
          std::memcpy(&v, row + i * 4, 4);
          out.push_back(v);
        }
      }
    }
  }
  return out;
}

}  // namespace vexmora::test
