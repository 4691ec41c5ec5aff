// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/frame_decode_base.h"

#include <algorithm>

namespace vexmora {

HRESULT FrameDecodeBase::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) {
  return FillColorContexts(profiles_, count, contexts, actual);
}

HRESULT FrameDecodeBase::QueryInterface(REFIID iid, void** object) {
  if (object && iid == IColorMeaningSource::kIid) {
    *object = static_cast<IColorMeaningSource*>(this);
    AddRef();
    return S_OK;
  }
  if (object && iid == IOrientedFrame::kIid) {
    *object = static_cast<IOrientedFrame*>(this);
    AddRef();
    return S_OK;
  }
  if (object && iid == IMetadataBlockSource::kIid && metadata_) {
    *object = static_cast<IMetadataBlockSource*>(this);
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

HRESULT FrameDecodeBase::GetColorMeaning(ColorMeaning* meaning) {
  if (!meaning) return E_INVALIDARG;
  if (statedMeaning_) {
    *meaning = *statedMeaning_;
    return S_OK;
  }
  const PixelFormatInfo* info = FindPixelFormat(format_);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  *meaning = ColorMeaningOf(*info, exifColorSpace_, profiles_);
  return S_OK;
}

HRESULT FrameDecodeBase::GetMetadataBlock(MetadataBlockKind kind, DWORD options, UINT size, BYTE* block,
                                          UINT* actual) {
  if (!actual || (size && !block)) return E_INVALIDARG;
  *actual = 0;
  if (!metadata_) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  std::vector<BYTE> bytes;
  HRESULT hr = MetadataBlockOf(*metadata_, kind, options, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.empty()) return WINCODEC_ERR_PROPERTYNOTFOUND;
  if (bytes.size() > UINT32_MAX) return WINCODEC_ERR_TOOMUCHMETADATA;
  *actual = static_cast<UINT>(bytes.size());
  if (size == 0) return S_OK;
  if (size < bytes.size()) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  std::copy(bytes.begin(), bytes.end(), block);
  return S_OK;
}

HRESULT FrameDecodeBase::GetOmissions(DWORD* omitted) {
  if (!omitted) return E_INVALIDARG;
  *omitted =
      metadata_ && metadata_->exif.makerNoteDropped ? MetadataOmittedMakerNote : MetadataOmittedNothing;
  return metadata_ ? S_OK : WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT FrameDecodeBase::GetThumbnail(IWICBitmapSource** thumbnail) {
  if (!thumbnail) return E_INVALIDARG;
  *thumbnail = nullptr;
  // With the result nulled, a caller can test the pointer instead of the code, as
  // CWicTranscoder::Transcode does.
  return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

HRESULT DecoderBase::GetContainerFormat(GUID* containerFormat) {
  if (!containerFormat) return E_INVALIDARG;
  *containerFormat = containerFormat_;
  return S_OK;
}

HRESULT DecoderBase::CopyPalette(IWICPalette* palette) { return CopyColors(containerPalette_, palette); }

HRESULT DecoderBase::GetColorContexts(UINT, IWICColorContext**, UINT* actual) {
  // The count is optional here; 0 tells a caller that ignores the failure code that there are no
  // profiles.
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
