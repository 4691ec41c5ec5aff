// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One pass of libjxl over a JPEG XL file held whole (libjxl wants all of it
// for the pixels anyway): the header and the boxes up to the first frame's
// pixels, then those pixels (of an animation, the first frame as shown), in
// the file's own depth: 8- or 16-bit integer, PQ codes at 16 bits, float
// for linear light. The orientation is the frame's to report, not libjxl's
// to apply. The sizes are checked against the limits before the pixels are
// read. libjxl sizes some buffers from frame headers, beyond its memory
// manager, so this runs in the decode helper (vexmora-jxl-decode).
//
// References:
//   libjxl 0.7 decode.h: https://libjxl.readthedocs.io/en/latest/api_decoder.html
#pragma once

#include <jxl/decode_cxx.h>

#include <cstdint>
#include <vector>

#include "imaging/codecs/jxl/jxl_common.h"
#include "imaging/codecs/jxl/jxl_header.h"

namespace vexmora::jxl {

class JxlReader {
 public:
  // threads: libjxl's, besides the calling thread's; 0 for that one alone.
  explicit JxlReader(unsigned threads) : runner_(threads) {}
  JxlReader(const JxlReader&) = delete;
  JxlReader& operator=(const JxlReader&) = delete;

  // The file's bytes, up to the first frame's pixels.
  HRESULT Open(std::vector<uint8_t> bytes, JxlHeader* header);
  // The first frame's pixels, in the header's format, rows packed: size
  // bytes, which must be what they take.
  HRESULT ReadPixels(BYTE* pixels, size_t size);

 private:
  HRESULT ReadColors(const JxlBasicInfo& info, JxlHeader* header);

  std::vector<uint8_t> bytes_;
  JxlDecoderPtr decoder_;
  JxlPixelFormat pixels_{};
  bool needsBuffer_ = false;  // Open stopped where libjxl asks for the pixels' buffer
  ParallelRunner runner_;
};

}  // namespace vexmora::jxl
