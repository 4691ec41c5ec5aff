// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL decode in one process, as fast as libjxl allows: the reader
// the decode helper (vexmora-jxl-decode) runs, on the header and then the
// first frame's pixels, within the fuzz limits. A crash or a flood of
// memory here is one the helper contains in the product (its address
// space is bounded); the codec's own target (fuzz_jxl) holds the decoder
// that reads the helper's answers to account.
#include <vector>

#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/jxl/jxl_reader.h"
#include "imaging/pixels/pixel_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  fuzz::UseFuzzLimits();
  if (!LooksLikeJxl(data, size)) return 0;
  jxl::JxlReader reader(0);
  jxl::JxlHeader header;
  if (FAILED(reader.Open(std::vector<uint8_t>(data, data + size), &header))) return 0;
  const PixelFormatInfo* format = FindPixelFormat(header.format);
  if (!format) return 0;
  std::vector<BYTE> pixels((size_t{header.width} * format->bitsPerPixel + 7) / 8 * header.height);
  reader.ReadPixels(pixels.data(), pixels.size());
  return 0;
}
