// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as a PNG, its pixels in bands. The pixel limit is
// lowered so that an interlaced image, held whole, stays within the
// fuzzer's memory limit.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/pixels/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  static const bool limited = (SetImageLimits(ImageLimits{1u << 24, 1u << 20}), true);
  (void)limited;
  if (!LooksLikePng(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreatePngDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 1);
  return 0;
}
