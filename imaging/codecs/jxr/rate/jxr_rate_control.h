// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters).

// Rate control: the quantisers that bring one image to the PSNR its quality
// promises, found by encoding a sample of the image's own macroblocks at a
// few trial levels; the image itself is then encoded once. Small 8-bit
// colour images, where those trials would cost as much as the image, are
// aimed by a model of their sample's error instead, corrected by one trial
// of half of it. Large 8-bit colour photographs at low targets are also
// tried with halved chroma, kept when it codes the sample smaller; those
// that keep it are tried with two-level overlap on regions of the image.
#pragma once

#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {

struct Coding {
  Quantizers quantizers;
  ChromaSampling chroma = ChromaSampling::Full;
  Overlap overlap = Overlap::One;
};

// area of source holds the frame (settings.width x settings.height) in
// format, the format settings name. Formats whose fidelity cannot be
// measured, and lossless settings, keep the mapping's quantisers, full
// chroma and one-level overlap.
HRESULT CodingForTarget(IWICBitmapSource* source, const WICRect& area, const PixelFormatInfo& format,
                        const LibFormat& lib, const EncodeSettings& settings, float quality, Coding* coding);

}  // namespace vexmora::jxr
