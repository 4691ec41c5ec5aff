// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/avif/avif_common.h"

#include <algorithm>

#include "imaging/concurrency/core_budget.h"

namespace vexmora::avif {

// Turns libavif results into WIC codes, leaving those without a closer match to the caller's
// failure code, and derives libavif's thread count from an image's pixels.
HRESULT ResultToHresult(avifResult result, HRESULT failure) {
  switch (result) {
    case AVIF_RESULT_OK:
      return S_OK;
    case AVIF_RESULT_OUT_OF_MEMORY:
      return E_OUTOFMEMORY;
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
      return WINCODEC_ERR_COMPONENTNOTFOUND;
    case AVIF_RESULT_NOT_IMPLEMENTED:
      return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    case AVIF_RESULT_IO_ERROR:
      return WINCODEC_ERR_STREAMREAD;
    default:
      return failure;
  }
}

int LibraryThreads(uint64_t pixels) {
  constexpr uint64_t kPixelsPerThread = uint64_t{1} << 18;
  // Rounds up: 1000 x 1000 pixels ask for 4 threads, and the header parse, which passes 0, still
  // gets 1.
  const uint64_t wanted = std::max<uint64_t>(1, (pixels + kPixelsPerThread - 1) / kPixelsPerThread);
  return static_cast<int>(std::min<uint64_t>({wanted, std::max(UsableCores(), 1u), 8}));
}

}  // namespace vexmora::avif
