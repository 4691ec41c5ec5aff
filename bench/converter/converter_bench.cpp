// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The format converter's and the quantiser's throughput on a 12-megapixel
// image, read in bands of 64 rows as a frame encoder does.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {
namespace {

// Builds one synthetic 64bppRGBA image in memory, then times quantising it to a palette and
// converting it between pairs of pixel formats, printing seconds and megapixels per second. The
// palette has to come first, because the pairs that touch 8bppIndexed need it. For each pair the
// image is first turned into the source format and held in memory, and a second converter is then
// read band by band against the clock.
constexpr UINT kWidth = 4000, kHeight = 3000, kBandRows = 64;

// Smooth shading with a little texture, in 64bppRGBA.
std::vector<BYTE> Photo() {
  std::vector<BYTE> pixels(size_t{kWidth} * kHeight * 8);
  // Rows have no padding, so one pointer can walk the whole image, four 16-bit channels a pixel.
  // The stride of kWidth * 8 given to CreateBitmapFromMemory relies on this.
  uint16_t* p = reinterpret_cast<uint16_t*>(pixels.data());
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x, p += 4) {
      const double t = std::sin(x * 0.003) * std::cos(y * 0.002);
      // The wave stays within 2768 to 62768 and the texture adds at most 996, so the sum fits 16
      // bits without wrapping.
      p[0] = static_cast<uint16_t>(32768 + 30000 * t + (x * 7919 + y * 104729) % 997);
      p[1] = static_cast<uint16_t>(x * 65535.0 / kWidth);
      p[2] = static_cast<uint16_t>(y * 65535.0 / kHeight);
      p[3] = 65535;
    }
  }
  return pixels;
}

ComPtr<IWICBitmapSource> Convert(IWICBitmapSource* source, const GUID& format, IWICPalette* palette) {
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(source, format, WICBitmapDitherTypeNone, palette, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  return converter;
}

// A source held whole in memory in format.
ComPtr<IWICBitmapSource> Image(IWICBitmapSource* photo, const GUID& format, IWICPalette* palette) {
  ComPtr<IWICBitmap> bitmap;
  auto converted = Convert(photo, format, palette);
  // Converting into a bitmap here keeps the cost of making the source format out of the timed
  // reads.
  if (!converted || FAILED(CreateBitmapFromSource(converted.get(), bitmap.put()))) return nullptr;
  return bitmap;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double BandedSeconds(IWICBitmapSource* source, const GUID& format, IWICPalette* palette) {
  // The converter and the band buffer are made before the clock starts, so their setup is not
  // counted.
  auto converter = Convert(source, format, palette);
  if (!converter) return NAN;
  const UINT stride = RowBytes(*FindPixelFormat(format), kWidth);
  std::vector<BYTE> band(size_t{stride} * kBandRows);
  const auto start = std::chrono::steady_clock::now();
  for (UINT y = 0; y < kHeight; y += kBandRows) {
    // 3000 rows make 47 bands: 46 of 64 rows, then one of 3000 - 2944 = 56. The buffer is sized
    // for a full band and reused.
    const UINT rows = std::min(kBandRows, kHeight - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(kWidth), static_cast<INT>(rows)};
    if (FAILED(converter->CopyPixels(&rect, stride, stride * rows, band.data()))) return NAN;
  }
  return Seconds(start);
}

int Run() {
  ComPtr<IWICBitmap> photo;
  const std::vector<BYTE> pixels = Photo();
  if (FAILED(CreateBitmapFromMemory(kWidth, kHeight, GUID_WICPixelFormat64bppRGBA, kWidth * 8,
                                    static_cast<UINT>(pixels.size()), pixels.data(), photo.put()))) {
    std::fprintf(stderr, "cannot make the test image\n");
    return 1;
  }
  ComPtr<IWICPalette> palette;
  auto bgra = Image(photo.get(), GUID_WICPixelFormat32bppBGRA, nullptr);
  // Started after the BGRA image exists, so converting to BGRA is not counted as quantising.
  auto start = std::chrono::steady_clock::now();
  if (!bgra || FAILED(CreatePalette(palette.put())) ||
      FAILED(palette->InitializeFromBitmap(bgra.get(), 256, FALSE))) {
    std::fprintf(stderr, "cannot quantise the test image\n");
    return 1;
  }
  std::printf("%.1f megapixels\n\n%-40s %8s %10s\n", kWidth * kHeight / 1e6, "conversion", "seconds",
              "Mpixel/s");
  const double quantise = Seconds(start);
  std::printf("%-40s %8.3f %10.1f\n", "quantise 32bppBGRA to 256 colours", quantise,
              kWidth * kHeight / 1e6 / quantise);

  struct Pair {
    GUID from, to;
  };
  const Pair pairs[] = {
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat32bppBGRA},
      {GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat8bppGray},
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat8bppIndexed},
      {GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppBGR},
      {GUID_WICPixelFormat32bppPBGRA, GUID_WICPixelFormat32bppBGRA},
      {GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat24bppRGB},
      {GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat64bppRGBA},
      {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat128bppRGBAFloat},
      {GUID_WICPixelFormat48bppRGB, GUID_WICPixelFormat64bppRGBAHalf},
      {GUID_WICPixelFormat128bppRGBAFloat, GUID_WICPixelFormat32bppBGRA},
      {GUID_WICPixelFormat64bppRGBAHalf, GUID_WICPixelFormat48bppRGB},
      {GUID_WICPixelFormat64bppRGBAFixedPoint, GUID_WICPixelFormat24bppBGR},
  };
  for (const Pair& p : pairs) {
    auto source = Image(photo.get(), p.from, palette.get());
    // NAN marks a pair whose source or conversion failed. It carries through the division below,
    // so that row prints nan and the remaining pairs still run.
    const double seconds = source ? BandedSeconds(source.get(), p.to, palette.get()) : NAN;
    char name[80];
    std::snprintf(name, sizeof name, "%s to %s", FindPixelFormat(p.from)->name, FindPixelFormat(p.to)->name);
    // 12 megapixels over the seconds taken: 0.5 s prints as 24.0.
    std::printf("%-40s %8.3f %10.1f\n", name, seconds, kWidth * kHeight / 1e6 / seconds);
  }
  return 0;
}

}  // namespace
}  // namespace vexmora

int main() { return vexmora::Run(); }
