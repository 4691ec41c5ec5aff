// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/frame_decode_base.h"

#include "imaging/copy_rect.h"

namespace vexmora {
namespace {

// Holds the answers that decoders and their frames share, served from stored fields: size, format,
// resolution, palette and colour profiles. Pixel requests are checked and resolved here before
// CopyRect does the copying. Frame and container each keep their own colours, and both go through
// this helper, where an empty list means there is no palette. A frame without one does not fall
// back to the container's.
HRESULT CopyColors(const std::vector<WICColor>& colors, IWICPalette* palette) {
  if (!palette) return E_INVALIDARG;
  if (colors.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  return palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()));
}

}  // namespace

HRESULT FrameDecodeBase::GetSize(UINT* width, UINT* height) {
  // Both pointers are checked before either is written, so a failed call leaves neither value
  // changed.
  if (!width || !height) return E_INVALIDARG;
  *width = width_;
  *height = height_;
  return S_OK;
}

HRESULT FrameDecodeBase::GetPixelFormat(WICPixelFormatGUID* format) {
  if (!format) return E_INVALIDARG;
  *format = format_;
  return S_OK;
}

HRESULT FrameDecodeBase::GetResolution(double* dpiX, double* dpiY) {
  if (!dpiX || !dpiY) return E_INVALIDARG;
  *dpiX = dpiX_;
  *dpiY = dpiY_;
  return S_OK;
}

HRESULT FrameDecodeBase::CopyPalette(IWICPalette* palette) { return CopyColors(palette_, palette); }

HRESULT FrameDecodeBase::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) {
  // The lookup comes first because the check below needs the bits per pixel to judge stride and
  // buffer size.
  const PixelFormatInfo* info = FindPixelFormat(format_);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  WICRect resolved{};
  if (HRESULT hr =
          CheckCopyRect(rect, width_, height_, info->bitsPerPixel, stride, bufferSize, buffer, &resolved);
      FAILED(hr)) {
    return hr;
  }
  // An empty rectangle succeeds without touching the buffer, so CopyRect is not called from here
  // with a zero width or height.
  if (resolved.Width == 0 || resolved.Height == 0) return S_OK;
  return CopyRect(resolved, stride, buffer);
}

HRESULT FrameDecodeBase::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) {
  return FillColorContexts(profiles_, count, contexts, actual);
}

// Answers that there is no thumbnail, with the pointer nulled so that the caller holds nothing
// stale to release.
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
  // actual is optional; when given it reads 0 despite the error, so a caller that looks only at
  // the count finds no profiles.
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
