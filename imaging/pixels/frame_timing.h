// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// How long an animation's frame is shown and how often the animation
// plays, for the encoders whose formats hold them (GIF). A decoded frame of
// an animation answers IFrameTiming.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

struct FrameTiming {
  UINT delay = 0;      // hundredths of a second before the next frame
  bool loops = false;  // the file states a loop count (else it plays once)
  UINT loopCount = 0;  // with loops: 0 for forever, else the number of plays it states
};

struct IFrameTiming : IUnknown {
  static constexpr IID kIid{0x3a7d5e20, 0x9c41, 0x4b8f, {0x86, 0x1d, 0x52, 0xe4, 0x0b, 0x97, 0xc3, 0x6a}};
  virtual HRESULT GetFrameTiming(FrameTiming* timing) = 0;
};

// The source's timing; false for a source that has none.
inline bool TimingOf(IWICBitmapSource* source, FrameTiming* timing) {
  if (!source) return false;
  IFrameTiming* timed = nullptr;
  if (FAILED(source->QueryInterface(IFrameTiming::kIid, reinterpret_cast<void**>(&timed))) || !timed)
    return false;
  const bool got = SUCCEEDED(timed->GetFrameTiming(timing));
  timed->Release();
  return got;
}

}  // namespace vexmora
