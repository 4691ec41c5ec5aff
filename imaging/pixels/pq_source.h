// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// ITU-R BT.2100-2 (PQ, BT.2020 primaries), ITU-R BT.2408-7 (203 nits as
// the reference white).

// Any frame as BT.2100 PQ: 64bppRGBA codes of BT.2020 light, the HDR PNG's
// and HDR video's signal. Light maps absolutely: scRGB 1.0 is 80 nits; a
// scene's 1.0 (OpenEXR) is placed at the reference white. Light outside
// BT.2020 (a negative channel there) is clipped; nothing inside it is, up
// to PQ's 10,000 nits.
#pragma once

#include "imaging/com/interfaces.h"
#include "imaging/pixels/color_meaning.h"

namespace vexmora {

// Nits of a scene's 1.0.
inline constexpr float kReferenceWhiteNits = 203.0f;

// source's pixels mean what meaning says; pq answers IColorMeaningSource
// with kPqMeaning.
HRESULT CreatePqSource(IWICBitmapSource* source, const ColorMeaning& meaning, IWICBitmapSource** pq);

}  // namespace vexmora
