// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The one place that decides what an HDR frame becomes on its way to an
// encoder: kept as it is, decoded to linear light, or tone mapped to SDR.
// The imaging factory answers IHdrFrameAdapter with it.
#pragma once

#include "imaging/com/hdr_frame_adapter.h"
#include "imaging/pixels/tone_mapper.h"

namespace vexmora {

// The adapter's work, for the factory that answers the interface.
HRESULT RequestHdrFormat(IWICBitmapSource* source, REFGUID container, const HdrOptions& options,
                         WICPixelFormatGUID* requested);
HRESULT AdaptHdrFrame(IWICBitmapSource* source, REFGUID container, REFGUID negotiated,
                      const HdrOptions& options, IWICBitmapSource** adapted, HdrFrameReport* report);

}  // namespace vexmora
