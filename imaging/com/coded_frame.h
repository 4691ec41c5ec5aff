// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A decoded frame that can hand over the bytes it was decoded from, for an
// encoder that carries a coding over without decoding it (JPEG XL keeps a
// JPEG's coefficients). Only the frame itself answers it: a wrapper that
// scales, converts or turns the pixels does not, so its bytes never stand
// for pixels they no longer are.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

struct ICodedFrameSource : IUnknown {
  static constexpr IID kIid{0x6d2a9c41, 0x0b7e, 0x4f53, {0x9c, 0x18, 0x3a, 0xe4, 0x71, 0x5d, 0x22, 0x8b}};
  // The container format the bytes are in.
  virtual HRESULT GetCodedFormat(GUID* container) = 0;
  // The file's bytes from the image's first one to the end of the stream;
  // a null bytes asks for the size alone, in *actual.
  virtual HRESULT GetCodedBytes(UINT size, BYTE* bytes, UINT* actual) = 0;

 protected:
  ~ICodedFrameSource() = default;
};

}  // namespace vexmora
