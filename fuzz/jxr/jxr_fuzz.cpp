// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A container, parsed in this process;
// pixels decoded by libjxr in the helper process.

// Our container parser in-process, and, for small images, the pixels
// through the helper, whose crashes must show only as failure codes.

#include <cstdint>
#include <vector>

#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/pixel_formats.h"

using namespace vexmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LooksLikeJxr(data, size);
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateJxrDecoder(decoder.put()))) return 0;
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, frame.put())))
    return 0;

  UINT width = 0, height = 0, count = 0;
  GUID format{};
  double dpiX = 0, dpiY = 0;
  frame->GetSize(&width, &height);
  frame->GetPixelFormat(&format);
  frame->GetResolution(&dpiX, &dpiY);
  if (SUCCEEDED(frame->GetColorContexts(0, nullptr, &count)) && count == 1) {
    ComPtr<IWICColorContext> context;
    IWICColorContext* raw = nullptr;
    if (SUCCEEDED(CreateColorContext(context.put())) && (raw = context.get()))
      frame->GetColorContexts(1, &raw, &count);
  }

  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info || uint64_t{width} * height > (1u << 16)) return 0;
  const UINT stride = RowBytes(*info, width);
  std::vector<BYTE> band(size_t{stride} * 16);
  for (UINT y = 0; y < height; y += 16) {
    const UINT rows = std::min<UINT>(16, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(frame->CopyPixels(&rect, stride, stride * rows, band.data()))) break;
  }
  return 0;
}
