// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A container encoder of exactly one image (PNG, JPEG): one frame, and a
// commit only once that frame has been committed.
#pragma once

#include "imaging/codec_kit/frame_encode_base.h"

namespace vexmora {

class SingleFrameEncoder : public EncoderBase {
 public:
  // Called by the frame once its commit succeeded.
  void FrameCommitted() { frameCommitted_ = true; }

 protected:
  using EncoderBase::EncoderBase;

  virtual HRESULT CreateOnlyFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) = 0;

 private:
  HRESULT CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) final {
    if (frameCreated_) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    const HRESULT hr = CreateOnlyFrame(frame, encoderOptions);
    frameCreated_ = SUCCEEDED(hr);
    return hr;
  }
  HRESULT CommitContainer() final { return frameCommitted_ ? S_OK : WINCODEC_ERR_FRAMEMISSING; }

  bool frameCreated_ = false;
  bool frameCommitted_ = false;
};

}  // namespace vexmora
