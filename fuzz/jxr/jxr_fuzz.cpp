// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A container, parsed in this process;
// pixels decoded by libjxr in the helper process.

// Decodes one input as an HD Photo file, as the converter does: our
// container parser in-process, the pixels (of small images) through the
// helper, whose crashes must show only as failure codes.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/jxr/jxr_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  LooksLikeJxr(data, size);
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateJxrDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 1);
  return 0;
}
