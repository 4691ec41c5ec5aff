// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The manual's HDR figure: hdr_figure OUT.png. One HDR screenshot (a room
// with a window onto a bright sky and the sun, a lamp, coloured highlights
// and a gray wedge up to 1000 nits, in scRGB) written twice side by side as SDR at
// 203 nits white: clipped on the left, tone mapped with bt2390 on the right.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/codecs/png/png_codec.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/pixel_types.h"
#include "imaging/pixels/tone_mapper.h"

namespace vexmora {
namespace {

constexpr UINT kWidth = 320, kHeight = 200, kGap = 8;

// scRGB: 1.0 is 80 nits; SDR white (203 nits) is 2.54.
RgbaF SceneAt(UINT x, UINT y) {
  const float u = static_cast<float>(x) / float(kWidth), v = static_cast<float>(y) / float(kHeight);
  RgbaF c{0.35f + 0.3f * u, 0.3f + 0.25f * u, 0.25f + 0.2f * u, 1.0f};  // the wall, lit from the window
  if (u > 0.45f && u < 0.95f && v > 0.1f && v < 0.6f) {                 // the window: sky 150 to 600 nits
    const float sky = 1.9f + 5.6f * (0.6f - v) / 0.5f;
    c = {sky * 0.55f, sky * 0.75f, sky * 1.2f, 1.0f};
    const float dx = u - 0.8f, dy = (v - 0.22f) * kHeight / kWidth;
    if (dx * dx + dy * dy < 0.0004f) c = {12.5f, 12.0f, 10.5f, 1.0f};  // the sun, 1000 nits
  }
  const float lx = u - 0.2f, ly = (v - 0.3f) * kHeight / kWidth;
  if (lx * lx + ly * ly < 0.004f) c = {9.0f, 5.5f, 2.0f, 1.0f};  // an orange lamp
  if (v > 0.7f && v < 0.82f) {  // coloured highlights, one to two times white
    const int patch = static_cast<int>(u * 5);
    const RgbaF colors[] = {
        {8, 0.8f, 0.6f, 1}, {0.8f, 4.5f, 0.8f, 1}, {1.2f, 1.5f, 9, 1}, {5, 4, 0.6f, 1}, {4, 4, 4, 1}};
    c = colors[patch];
  }
  if (v > 0.86f) {  // a gray wedge from 8 to 1000 nits
    const float level = 0.1f * std::pow(125.0f, std::floor(u * 12) / 11);
    c = {level, level, level, 1.0f};
  }
  return c;
}

HRESULT Mapped(IWICBitmapSource* scene, ToneMapOperator op, std::vector<Bgra8>* out) {
  ToneMapSettings settings;
  settings.op = op;
  ComPtr<IWICBitmapSource> mapped;
  if (HRESULT hr = CreateToneMapper(scene, kScRgbMeaning, settings, 8, mapped.put(), nullptr); FAILED(hr))
    return hr;
  out->resize(size_t{kWidth} * kHeight);
  return mapped->CopyPixels(nullptr, kWidth * 4, kWidth * kHeight * 4, reinterpret_cast<BYTE*>(out->data()));
}

int Run(const char* path) {
  std::vector<RgbaF> scene;
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) scene.push_back(SceneAt(x, y));
  ComPtr<IWICBitmap> bitmap;
  std::vector<Bgra8> clipped, mapped;
  if (FAILED(CreateBitmapFromMemory(kWidth, kHeight, GUID_WICPixelFormat128bppRGBAFloat, kWidth * 16,
                                    kWidth * kHeight * 16, reinterpret_cast<const BYTE*>(scene.data()),
                                    bitmap.put())) ||
      FAILED(Mapped(bitmap.get(), ToneMapOperator::Clip, &clipped)) ||
      FAILED(Mapped(bitmap.get(), ToneMapOperator::Bt2390, &mapped))) {
    std::fprintf(stderr, "hdr_figure: cannot map the scene\n");
    return 1;
  }
  const UINT width = 2 * kWidth + kGap;
  std::vector<Bgra8> figure(size_t{width} * kHeight, Bgra8{255, 255, 255, 255});
  for (UINT y = 0; y < kHeight; ++y) {
    std::memcpy(&figure[size_t{y} * width], &clipped[size_t{y} * kWidth], kWidth * 4);
    std::memcpy(&figure[size_t{y} * width + kWidth + kGap], &mapped[size_t{y} * kWidth], kWidth * 4);
  }
  ComPtr<IWICBitmap> side;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  GUID format = GUID_WICPixelFormat24bppBGR;
  WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(kHeight)};
  const std::wstring out(path, path + std::strlen(path));
  const bool written =
      SUCCEEDED(CreateBitmapFromMemory(width, kHeight, GUID_WICPixelFormat32bppBGRA, width * 4,
                                       width * kHeight * 4, reinterpret_cast<const BYTE*>(figure.data()),
                                       side.put())) &&
      SUCCEEDED(CreateWicStream(stream.put())) &&
      SUCCEEDED(stream->InitializeFromFilename(out.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(CreatePngEncoder(encoder.put())) &&
      SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(width, kHeight)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
      SUCCEEDED(frame->WriteSource(side.get(), &all)) && SUCCEEDED(frame->Commit()) &&
      SUCCEEDED(encoder->Commit()) && SUCCEEDED(stream->Commit(0));
  if (!written) std::fprintf(stderr, "hdr_figure: cannot write %s\n", path);
  return written ? 0 : 1;
}

}  // namespace
}  // namespace vexmora

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hdr_figure OUT.png\n");
    return 2;
  }
  return vexmora::Run(argv[1]);
}
