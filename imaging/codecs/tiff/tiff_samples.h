// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Stored TIFF samples into pixels: bit-exact copies and per-sample rescaling.
//
// References: TIFF Revision 6.0, section 2 (sample packing, FillOrder as
// decoded by libtiff: most significant bit first) and section 19
// (SampleFormat).
#pragma once

#include <array>
#include <cstdint>

#include "imaging/codecs/tiff/tiff_frame_layout.h"

namespace vexmora::tiff {

// The stored row holding each channel's sample (contiguous: one row for all).
using ChannelRows = std::array<const uint8_t*, 5>;

// Writes count pixels in layout.format (Copy and Samples roads), taken from
// stored pixels first to first + count - 1 of the rows, into the row out
// from its pixel outPixel on.
void StoredToPixels(const TiffFrameLayout& layout, const ChannelRows& rows, uint32_t first, uint32_t count,
                    uint8_t* out, uint32_t outPixel);

}  // namespace vexmora::tiff
