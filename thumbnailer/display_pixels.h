// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a preview shows of a frame: 8-bit premultiplied BGRA, sRGB-encoded.
#pragma once

#include "imaging/com/interfaces.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::thumbnail {

inline constexpr const GUID& kDisplayFormat = GUID_WICPixelFormat32bppPBGRA;

// source as kDisplayFormat. Light above SDR white in float and fixed-point
// frames is clipped by the format converter for now; tone mapping HDR
// frames for display belongs here, and nowhere else.
HRESULT DisplayPixels(IWICImagingFactory* factory, IWICBitmapSource* source, IWICBitmapSource** display);

}  // namespace vexmora::thumbnail
