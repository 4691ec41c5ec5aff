// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/frame_decode_base.h"

namespace vexmora {

HRESULT FrameDecodeBase::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) {
  return FillColorContexts(profiles_, count, contexts, actual);
}

HRESULT FrameDecodeBase::QueryInterface(REFIID iid, void** object) {
  if (object && iid == IColourMeaningSource::kIid) {
    *object = static_cast<IColourMeaningSource*>(this);
    AddRef();
    return S_OK;
  }
  if (object && iid == IOrientedFrame::kIid) {
    *object = static_cast<IOrientedFrame*>(this);
    AddRef();
    return S_OK;
  }
  if (object && iid == IFrameTiming::kIid && timing_) {
    *object = static_cast<IFrameTiming*>(this);
    AddRef();
    return S_OK;
  }
  return SourceBase::QueryInterface(iid, object);
}

HRESULT FrameDecodeBase::GetOrientation(UINT* orientation) {
  if (!orientation) return E_INVALIDARG;
  *orientation = orientation_;
  return S_OK;
}

HRESULT FrameDecodeBase::GetFrameTiming(FrameTiming* timing) {
  if (!timing) return E_INVALIDARG;
  if (!timing_) return E_NOINTERFACE;
  *timing = *timing_;
  return S_OK;
}

HRESULT FrameDecodeBase::GetColourMeaning(ColourMeaning* meaning) {
  if (!meaning) return E_INVALIDARG;
  if (statedMeaning_) {
    *meaning = *statedMeaning_;
    return S_OK;
  }
  const PixelFormatInfo* info = FindPixelFormat(format_);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  *meaning = ColourMeaningOf(*info, exifColorSpace_, profiles_);
  return S_OK;
}

HRESULT FrameDecodeBase::GetThumbnail(IWICBitmapSource** thumbnail) {
  if (!thumbnail) return E_INVALIDARG;
  *thumbnail = nullptr;
  return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

HRESULT DecoderBase::GetContainerFormat(GUID* containerFormat) {
  if (!containerFormat) return E_INVALIDARG;
  *containerFormat = containerFormat_;
  return S_OK;
}

HRESULT DecoderBase::CopyPalette(IWICPalette* palette) { return CopyColors(containerPalette_, palette); }

HRESULT DecoderBase::GetColorContexts(UINT, IWICColorContext**, UINT* actual) {
  if (actual) *actual = 0;
  return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT DecoderBase::GetPreview(IWICBitmapSource** preview) {
  if (!preview) return E_INVALIDARG;
  *preview = nullptr;
  return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT DecoderBase::GetThumbnail(IWICBitmapSource** thumbnail) {
  if (!thumbnail) return E_INVALIDARG;
  *thumbnail = nullptr;
  return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

}  // namespace vexmora
