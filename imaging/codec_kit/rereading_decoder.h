// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A container decoder over a C library that reads forward only (libpng,
// libjpeg, giflib): it reads the header when initialised and keeps the
// stream and the image's first byte, from which each frame rereads.
#pragma once

#include <cstdint>

#include "imaging/codec_kit/frame_decode_base.h"
#include "imaging/com/out_of_memory.h"

namespace vexmora {

class RereadingDecoder : public DecoderBase {
 public:
  HRESULT Initialize(IStream* stream, WICDecodeOptions) final {
    if (!stream) return E_INVALIDARG;
    if (stream_) return WINCODEC_ERR_WRONGSTATE;
    // Frames reread the image from here, whoever else moves the stream.
    ULONGLONG start = 0;
    if (HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
    if (HRESULT hr = OrOutOfMemory([&] { return ReadHeader(stream, start); }); FAILED(hr)) return hr;
    stream_ = ComPtr<IStream>::Share(stream);
    start_ = start;
    return S_OK;
  }

  HRESULT GetFrameCount(UINT* count) final {
    if (!count) return E_INVALIDARG;
    if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
    *count = FrameCount();
    return S_OK;
  }

  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) final {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
    if (index >= FrameCount()) return E_INVALIDARG;
    return OrOutOfMemory([&] { return CreateFrame(index, frame); });
  }

 protected:
  using DecoderBase::DecoderBase;

  // Reads and keeps what the frames report; a failure leaves the decoder uninitialised.
  virtual HRESULT ReadHeader(IStream* stream, uint64_t start) = 0;
  virtual UINT FrameCount() const = 0;
  virtual HRESULT CreateFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

  ComPtr<IStream> stream_;
  uint64_t start_ = 0;
};

}  // namespace vexmora
