// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as a TIFF, as the converter does: every frame, up to a
// few dozen so that a long chain of pages stays within the time limit.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/tiff/tiff_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  if (!LooksLikeTiff(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateTiffDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 32);
  return 0;
}
