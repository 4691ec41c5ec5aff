// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Decodes one input as a JPEG, its pixels in bands, and its EXIF thumbnail.
// The pixel limit is lowered so that a progressive image's coefficients stay
// within the fuzzer's memory limit.
#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/pixels/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  static const bool limited = (SetImageLimits(ImageLimits{1u << 24, 1u << 20}), true);
  (void)limited;
  if (!LooksLikeJpeg(data, size)) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(CreateJpegDecoder(decoder.put()))) return 0;
  fuzz::DecodeAllFrames(decoder.get(), data, size, 1);
  ComPtr<IWICBitmapFrameDecode> frame, thumbnailFrame;
  ComPtr<IWICBitmapSource> thumbnail;
  if (FAILED(decoder->GetFrame(0, frame.put())) || FAILED(frame->GetThumbnail(thumbnail.put()))) return 0;
  // The thumbnail streams from a decoder of its own.
  if (SUCCEEDED(thumbnail.As(thumbnailFrame))) fuzz::CopyInBands(thumbnailFrame.get());
  return 0;
}
