// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as an OpenEXR file, its pixels in bands. The pixel limit
// is lowered so that the chunk the library decompresses whole stays within
// the fuzzer's memory limit.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/pixels/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  static const bool limited = (SetImageLimits(ImageLimits{1u << 24, 1u << 20}), true);
  (void)limited;
  if (!LooksLikeExr(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateExrDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 1);
  return 0;
}
