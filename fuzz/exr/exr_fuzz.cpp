// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as an OpenEXR file, as the converter does.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/exr/exr_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  if (!LooksLikeExr(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateExrDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 1);
  return 0;
}
