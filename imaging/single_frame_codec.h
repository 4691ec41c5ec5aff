// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Containers of exactly one image (PNG, JPEG): the decoder reads the header
// when initialised and hands out its one frame; the encoder makes one frame
// and commits only once that frame has been.
#pragma once

#include <cstdint>

#include "imaging/frame_decode_base.h"
#include "imaging/frame_encode_base.h"

namespace vexmora {

class SingleFrameDecoder : public DecoderBase {
 public:
  HRESULT Initialize(IStream* stream, WICDecodeOptions) final {
    if (!stream) return E_INVALIDARG;
    if (stream_) return WINCODEC_ERR_WRONGSTATE;
    // Frames reread the image from here, whoever else moves the stream.
    ULONGLONG start = 0;
    if (HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
    if (HRESULT hr = ReadHeader(stream, start); FAILED(hr)) return hr;
    stream_ = ComPtr<IStream>::Share(stream);
    start_ = start;
    return S_OK;
  }

  HRESULT GetFrameCount(UINT* count) final {
    if (!count) return E_INVALIDARG;
    if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
    *count = 1;
    return S_OK;
  }

  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) final {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0) return E_INVALIDARG;
    return CreateFrame(frame);
  }

 protected:
  using DecoderBase::DecoderBase;

  // Reads and keeps what the frame reports.
  virtual HRESULT ReadHeader(IStream* stream, uint64_t start) = 0;
  virtual HRESULT CreateFrame(IWICBitmapFrameDecode** frame) = 0;

  ComPtr<IStream> stream_;
  uint64_t start_ = 0;
};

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
