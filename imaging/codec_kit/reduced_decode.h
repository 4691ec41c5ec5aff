// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A decoded frame that decodes itself smaller, reading less of its file than
// a whole decode does (HD Photo's reduced-resolution decode), for previews.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

struct IReducedDecode : IUnknown {
  static constexpr IID kIid{0x8c2f41d6, 0x0b7e, 0x4a93, {0x86, 0x5d, 0x3e, 0x19, 0xc4, 0x72, 0xa0, 0x5b}};
  // The frame as shown, each side divided by divisor and rounded up; its
  // pixels are decoded only when asked for. WINCODEC_ERR_UNSUPPORTEDOPERATION
  // for a divisor the frame does not decode at.
  virtual HRESULT GetReducedDecode(UINT divisor, IWICBitmapSource** reduced) = 0;
};

}  // namespace vexmora
