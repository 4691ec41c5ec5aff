// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): jxrlib's banded encode (JXRGlueJxr.c) and its
// bitstream writer (strenc.c, strcodec.c).

// Ending a banded encode that stopped partway. libjxr frees its codec
// context only in WritePixelsBandedEnd, and that asserts unless every row
// arrived: a tiled or frequency-order stream is byte-aligned only where a
// tile row ends.
#pragma once

#include <cstdint>

struct tagPKImageEncode;

namespace vexmora::jxr {

// Sends the encoder's output and planar-alpha streams (wrappers over our
// ByteStreams) to a sink that keeps nothing, feeds the rows still owed as
// zeros, and ends the encode, so libjxr frees all it holds. False when
// libjxr failed on the way, its context then left unreleased rather than
// ended in an abort.
bool FinishAbandonedEncode(tagPKImageEncode* encoder, uint32_t rowsOwed, uint32_t rowBytes);

}  // namespace vexmora::jxr
