// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/exr/exr_codec.h"

namespace vexmora {

// OpenEXR has no published class identifiers; these are ours.
const CodecEntry& ExrCodec() {
  static const CodecEntry row = {
      .encoderName = L"OpenEXR Encoder",
      .decoderName = L"OpenEXR Decoder",
      .containerFormat = GUID_ContainerFormatExr,
      .encoderClsid = {0x42950f66, 0x2ec5, 0x4774, {0x97, 0x66, 0xf7, 0x7a, 0xa7, 0xae, 0x1a, 0x9b}},
      .decoderClsid = {0xba24b949, 0x849b, 0x410f, {0x84, 0xb6, 0x5e, 0x35, 0xbb, 0x76, 0x8c, 0x08}},
      .extensions = L".exr",
      .mimeTypes = L"image/x-exr",
      .matches = LooksLikeExr,
      .createDecoder = CreateExrDecoder,
      .createEncoder = CreateExrEncoder,
  };
  return row;
}

}  // namespace vexmora
