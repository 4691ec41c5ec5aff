// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a preview shows of a frame: 8-bit premultiplied BGRA, sRGB-encoded.
#pragma once

#include "imaging/com/interfaces.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::thumbnail {

inline constexpr const GUID& kDisplayFormat = GUID_WICPixelFormat32bppPBGRA;

// source as format (8-bit, sRGB-encoded: kDisplayFormat for previews). An
// HDR frame is tone mapped for an SDR screen as the converter maps it for an
// 8-bit PNG, through the factory's HDR adapter.
HRESULT DisplayPixels(IWICImagingFactory* factory, IWICBitmapSource* source, IWICBitmapSource** display,
                      REFGUID format = kDisplayFormat);

}  // namespace vexmora::thumbnail
