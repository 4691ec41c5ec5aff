// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A container encoder of exactly one image (BMP, PNG, JPEG, HD Photo): one
// frame, a second refused, and a commit only once that frame has been
// committed.
#pragma once

#include "imaging/codec_kit/encoder_base.h"
#include "imaging/codec_kit/frame_encode_base.h"

namespace vexmora {

class SingleFrameEncoder : public EncoderBase {
 protected:
  using EncoderBase::EncoderBase;

  // The one frame and the bag of the options it reads (CreateOptionBag).
  virtual HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) = 0;

 private:
  HRESULT CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) final {
    if (frame_) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    ComPtr<FrameEncodeBase> created;
    if (HRESULT hr = CreateOnlyFrame(&created, encoderOptions); FAILED(hr)) return hr;
    if (!created) return E_OUTOFMEMORY;
    frame_ = created;
    return HandOut(ComPtr<IWICBitmapFrameEncode>(std::move(created)), frame);
  }
  HRESULT CommitContainer() final { return frame_ && frame_->committed() ? S_OK : WINCODEC_ERR_FRAMEMISSING; }

  ComPtr<FrameEncodeBase> frame_;
};

}  // namespace vexmora
