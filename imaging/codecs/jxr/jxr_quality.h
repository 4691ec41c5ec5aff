// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters);
// the defaults follow the quality tables of jxrlib's JxrEncApp for 4:4:4.

// The one place where an image quality becomes quantisers.
#pragma once

#include <cstdint>

namespace vexmora::jxr {

// The sample families libjxr quantises differently.
enum class SampleDepth : uint8_t { Bilevel, Byte, Short, Half, Float };

// Quantiser indices (1 lossless .. 255 coarsest) of the DC/lowpass and
// highpass bands of the luma and the two chroma planes.
struct Quantizers {
  uint8_t y = 1, u = 1, v = 1;
  uint8_t yHighpass = 1, uHighpass = 1, vHighpass = 1;
  friend bool operator==(const Quantizers&, const Quantizers&) = default;
};

// quality is clamped to 0..1; 1 gives all ones (lossless). Lower qualities
// give coarser (never finer) quantisers.
Quantizers QuantizersForQuality(float quality, SampleDepth depth);

}  // namespace vexmora::jxr
