// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The one place that decides what a frame becomes on its way to an
// encoder: an HDR frame kept as it is, decoded to linear light, or tone
// mapped to SDR; any frame's transparency kept where the container can
// hold it (alpha_keeping.h), and reported flattened where it cannot; an
// animation's timing reported dropped where the container holds none.
// The imaging factory answers IHdrFrameAdapter with it.
#pragma once

#include "imaging/com/hdr_frame_adapter.h"
#include "imaging/pixels/tone_mapper.h"

namespace vexmora {

// The adapter's work, for the factory that answers the interface;
// pqContainer: the container keeps HDR as 16-bit PQ codes (its codec's row says so).
HRESULT RequestHdrFormat(IWICBitmapSource* source, REFGUID container, bool pqContainer,
                         const HdrOptions& options, WICPixelFormatGUID* requested);
HRESULT AdaptHdrFrame(IWICBitmapSource* source, REFGUID container, bool pqContainer, REFGUID negotiated,
                      const HdrOptions& options, IWICBitmapSource** adapted, HdrFrameReport* report);

}  // namespace vexmora
