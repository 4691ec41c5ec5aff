// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as a JPEG, as the converter does, its EXIF thumbnail
// included.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  if (!LooksLikeJpeg(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateJpegDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 1);
  return 0;
}
