// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/encoder_base.h"

#include "imaging/com/out_of_memory.h"

namespace vexmora {

// Guards the life cycle of a container encoder. Initialize accepts one stream, frames can be made
// until Commit has succeeded, and Commit has the codec write the container's end before it commits
// the stream. The codec supplies CreateFrame and CommitContainer, both run inside OrOutOfMemory,
// while stream_ and committed_ decide which calls are refused.
HRESULT EncoderBase::Initialize(IStream* stream, WICBitmapEncoderCacheOption) {
  if (!stream) return E_INVALIDARG;
  if (stream_) return WINCODEC_ERR_WRONGSTATE;
  stream_ = ComPtr<IStream>::Share(stream);
  return S_OK;
}

HRESULT EncoderBase::GetContainerFormat(GUID* containerFormat) {
  if (!containerFormat) return E_INVALIDARG;
  *containerFormat = codec_.containerFormat;
  return S_OK;
}

HRESULT EncoderBase::GetEncoderInfo(IWICBitmapEncoderInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  return CreateEncoderInfo(codec_, info);
}

HRESULT EncoderBase::SetColorContexts(UINT, IWICColorContext**) { return WINCODEC_ERR_UNSUPPORTEDOPERATION; }

HRESULT EncoderBase::SetThumbnail(IWICBitmapSource*) { return WINCODEC_ERR_UNSUPPORTEDOPERATION; }

HRESULT EncoderBase::SetPreview(IWICBitmapSource*) { return WINCODEC_ERR_UNSUPPORTEDOPERATION; }

HRESULT EncoderBase::SetPalette(IWICPalette*) { return WINCODEC_ERR_UNSUPPORTEDOPERATION; }

HRESULT EncoderBase::CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) {
  if (!frame) return E_INVALIDARG;
  *frame = nullptr;
  if (encoderOptions) *encoderOptions = nullptr;
  if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
  if (committed_) return WINCODEC_ERR_WRONGSTATE;
  ComPtr<IPropertyBag2> options;
  if (HRESULT hr = OrOutOfMemory([&] { return CreateFrame(frame, options.put()); }); FAILED(hr)) {
    // CreateFrame may fail after it has stored a frame; that reference is released here so the
    // caller gets null along with the error.
    if (*frame) (*frame)->Release();
    *frame = nullptr;
    return hr;
  }
  if (encoderOptions) *encoderOptions = options.detach();
  return S_OK;
}

HRESULT EncoderBase::Commit() {
  if (!stream_) return WINCODEC_ERR_NOTINITIALIZED;
  if (committed_) return WINCODEC_ERR_WRONGSTATE;
  if (HRESULT hr = OrOutOfMemory([this] { return CommitContainer(); }); FAILED(hr)) return hr;
  if (HRESULT hr = stream_->Commit(STGC_DEFAULT); FAILED(hr)) return hr;
  // Set only once both steps have succeeded, so after a failed Commit the state checks still allow
  // another.
  committed_ = true;
  return S_OK;
}

}  // namespace vexmora
