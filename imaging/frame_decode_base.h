// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What every decoded frame and container decoder share: the frame's
// description, its palette and profiles, and the CopyPixels argument checks.
#pragma once

#include <vector>

#include "imaging/color_context.h"
#include "imaging/com_object.h"
#include "imaging/interfaces.h"
#include "imaging/pixel_formats.h"

namespace vexmora {

class FrameDecodeBase : public ComObject<IWICBitmapFrameDecode, IWICBitmapSource> {
 public:
  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT GetResolution(double* dpiX, double* dpiY) override;
  // WINCODEC_ERR_PALETTEUNAVAILABLE when palette_ is empty.
  HRESULT CopyPalette(IWICPalette* palette) override;
  // Checks the arguments, then hands a resolved, non-empty rectangle to CopyRect.
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override;
  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
  // WINCODEC_ERR_CODECNOTHUMBNAIL unless a codec overrides it.
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override;

 protected:
  // Writes rect's rows, in format_, stride bytes apart.
  virtual HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) = 0;

  UINT width_ = 0;
  UINT height_ = 0;
  GUID format_ = GUID_WICPixelFormatDontCare;
  double dpiX_ = 96.0;
  double dpiY_ = 96.0;
  std::vector<WICColor> palette_;
  std::vector<IccProfile> profiles_;
};

// A container decoder with the usual answers for what most formats lack.
class DecoderBase : public ComObject<IWICBitmapDecoder> {
 public:
  HRESULT GetContainerFormat(GUID* containerFormat) override;
  // WINCODEC_ERR_PALETTEUNAVAILABLE unless containerPalette_ holds colours.
  HRESULT CopyPalette(IWICPalette* palette) override;
  // WINCODEC_ERR_UNSUPPORTEDOPERATION: profiles belong to frames.
  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
  // WINCODEC_ERR_UNSUPPORTEDOPERATION and WINCODEC_ERR_CODECNOTHUMBNAIL, empty results.
  HRESULT GetPreview(IWICBitmapSource** preview) override;
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override;

 protected:
  explicit DecoderBase(const GUID& containerFormat) : containerFormat_(containerFormat) {}

  GUID containerFormat_;
  std::vector<WICColor> containerPalette_;
};

}  // namespace vexmora
