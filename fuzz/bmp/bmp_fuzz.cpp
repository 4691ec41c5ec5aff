// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as a BMP and copies its pixels in bands, the last band
// also as a rectangle that starts mid-row.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/palette.h"
#include "imaging/pixel_formats.h"
#include "imaging/stream.h"

namespace {

using namespace vexmora;

// Keeps each run's buffers and work small while still reaching every row of
// ordinary images; of larger ones, the top bands and one row in the middle.
constexpr uint64_t kMaxBandBytes = 1u << 20;
constexpr uint64_t kMaxCopiedBytes = 4u << 20;

void CopyInBands(IWICBitmapFrameDecode* frame) {
  UINT width = 0, height = 0;
  GUID format{};
  if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format))) return;
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info || width == 0 || height == 0) return;
  const UINT stride = RowBytes(*info, width);
  if (stride == 0 || stride > kMaxBandBytes) return;
  const UINT bandRows = static_cast<UINT>(std::clamp<uint64_t>(kMaxBandBytes / stride, 1, (height + 2) / 3));
  std::vector<BYTE> band(static_cast<size_t>(stride) * bandRows);
  uint64_t copied = 0;
  for (UINT y = 0; y < height && copied < kMaxCopiedBytes; y += bandRows) {
    const UINT rows = std::min(bandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(frame->CopyPixels(&rect, stride, static_cast<UINT>(band.size()), band.data()))) return;
    copied += band.size();
  }
  const UINT x = width / 3;
  const WICRect inner{static_cast<INT>(x), static_cast<INT>(height / 2), static_cast<INT>(width - x), 1};
  frame->CopyPixels(&inner, stride, static_cast<UINT>(band.size()), band.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!LooksLikeBmp(data, size)) return 0;
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  ComPtr<IWICBitmapDecoder> decoder;
  if (!stream || FAILED(CreateBmpDecoder(decoder.put()))) return 0;
  if (FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand))) return 0;
  UINT frames = 0;
  decoder->GetFrameCount(&frames);
  for (UINT i = 0; i < frames; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(i, frame.put()))) continue;
    ComPtr<IWICPalette> palette;
    if (SUCCEEDED(CreatePalette(palette.put()))) frame->CopyPalette(palette.get());
    UINT contexts = 0;
    frame->GetColorContexts(0, nullptr, &contexts);
    CopyInBands(frame.get());
  }
  return 0;
}
