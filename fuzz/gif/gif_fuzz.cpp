// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as a GIF, as the converter does: every frame, up to a
// few dozen so that a file of many tiny images stays within the time limit.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/gif/gif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  if (!LooksLikeGif(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateGifDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 32);
  return 0;
}
