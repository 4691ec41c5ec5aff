// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Time to decode every frame of GIF and TIFF files of many one-pixel frames,
// in order and in bands as the converter reads them. Linear cost shows as a
// time per frame that stays flat as the count doubles.

#include <chrono>
#include <cstdio>
#include <vector>

#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {
namespace {

using EncoderFactory = HRESULT (*)(IWICBitmapEncoder**);
using DecoderFactory = HRESULT (*)(IWICBitmapDecoder**);

// count frames of one indexed pixel each.
std::vector<uint8_t> Frames(EncoderFactory create, UINT count) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ComPtr<IWICPalette> palette;
  const WICColor colors[] = {0xFF000000, 0xFFFFFFFF};
  if (FAILED(create(encoder.put())) || FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
      FAILED(CreatePalette(palette.put())) || FAILED(palette->InitializeCustom(colors, 2)))
    return {};
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IWICBitmapFrameEncode> frame;
    GUID format = GUID_WICPixelFormat8bppIndexed;
    BYTE pixel = static_cast<BYTE>(i & 1);
    if (FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(1, 1)) || FAILED(frame->SetPixelFormat(&format)) ||
        FAILED(frame->SetPalette(palette.get())) || FAILED(frame->WritePixels(1, 1, 1, &pixel)) ||
        FAILED(frame->Commit()))
      return {};
  }
  if (FAILED(encoder->Commit())) return {};
  return stream->bytes();
}

// Seconds to open the file and read every frame's pixels, or a negative number on failure.
double DecodeSeconds(DecoderFactory create, const std::vector<uint8_t>& bytes) {
  const auto start = std::chrono::steady_clock::now();
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<MemoryStream> stream = MemoryStream::Create(bytes);
  UINT count = 0;
  if (FAILED(create(decoder.put())) ||
      FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrameCount(&count)))
    return -1;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    BYTE pixel = 0;
    const WICRect rect{0, 0, 1, 1};
    if (FAILED(decoder->GetFrame(i, frame.put())) || FAILED(frame->CopyPixels(&rect, 1, 1, &pixel)))
      return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Run() {
  struct Codec {
    const char* name;
    EncoderFactory encoder;
    DecoderFactory decoder;
  };
  const Codec codecs[] = {{"GIF", CreateGifEncoder, CreateGifDecoder},
                          {"TIFF", CreateTiffEncoder, CreateTiffDecoder}};
  std::printf("%-6s %8s %10s %10s %14s\n", "format", "frames", "bytes", "seconds", "us per frame");
  for (const Codec& codec : codecs) {
    for (UINT count = 500; count <= 8000; count *= 2) {
      const std::vector<uint8_t> file = Frames(codec.encoder, count);
      const double seconds = file.empty() ? -1 : DecodeSeconds(codec.decoder, file);
      if (seconds < 0) {
        std::printf("%-6s %8u  failed\n", codec.name, count);
        return 1;
      }
      std::printf("%-6s %8u %10zu %10.3f %14.1f\n", codec.name, count, file.size(), seconds,
                  seconds / count * 1e6);
    }
  }
  return 0;
}

}  // namespace
}  // namespace vexmora

int main() { return vexmora::Run(); }
