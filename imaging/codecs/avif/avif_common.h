// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the AVIF decoder and encoder share: owners of libavif's objects,
// its results as our codes, the CICP values we read and write, and the
// threads it may use.
//
// References:
//   AV1 Image File Format (AVIF) 1.1: https://aomediacodec.github.io/av1-avif/
//   ITU-T H.273 (coding-independent code points)
//   libavif 0.11 API (avif/avif.h)
#pragma once

#include <avif/avif.h>

#include <cstdint>
#include <memory>

#include "imaging/codecs/avif/avif_library.h"
#include "imaging/com/interfaces.h"

namespace vexmora::avif {

// H.273 code points.
inline constexpr uint16_t kPrimariesBt709 = 1;
inline constexpr uint16_t kPrimariesBt2020 = 9;
inline constexpr uint16_t kTransferSrgb = 13;
inline constexpr uint16_t kTransferPq = 16;
inline constexpr uint16_t kTransferHlg = 18;
inline constexpr uint16_t kMatrixIdentity = 0;
inline constexpr uint16_t kMatrixBt601 = 6;
inline constexpr uint16_t kMatrixBt2020Ncl = 9;

struct DecoderDeleter {
  void operator()(avifDecoder* d) const { Avif().avifDecoderDestroy(d); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* e) const { Avif().avifEncoderDestroy(e); }
};
struct ImageDeleter {
  void operator()(avifImage* i) const { Avif().avifImageDestroy(i); }
};
using DecoderPtr = std::unique_ptr<avifDecoder, DecoderDeleter>;
using EncoderPtr = std::unique_ptr<avifEncoder, EncoderDeleter>;
using ImagePtr = std::unique_ptr<avifImage, ImageDeleter>;

// A libavif result as a code; failure stands for results that name no
// more particular one (a damaged file when decoding).
HRESULT ResultToHresult(avifResult result, HRESULT failure);

// The threads libavif and its AV1 codecs may use for an image of so many
// pixels: one for each 512 x 512 of it, within the process's cores and at
// most eight (AV1 tiles and rows give little beyond that on one image). A
// thread costs dav1d and libaom state of their own, which a small image
// would pay for nothing.
int LibraryThreads(uint64_t pixels);

}  // namespace vexmora::avif
