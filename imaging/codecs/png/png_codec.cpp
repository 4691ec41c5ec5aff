// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/png/png_codec.h"

namespace vexmora {

// The class identifiers are the platform's published ones.
const CodecEntry& PngCodec() {
  static const CodecEntry row = {
      .encoderName = L"PNG Encoder",
      .decoderName = L"PNG Decoder",
      .containerFormat = GUID_ContainerFormatPng,
      .encoderClsid = {0x27949969, 0x876a, 0x41d7, {0x94, 0x47, 0x56, 0x8f, 0x6a, 0x35, 0xa4, 0xdc}},
      .decoderClsid = {0x389ea17b, 0x5078, 0x4cde, {0xb6, 0xef, 0x25, 0xc1, 0x51, 0x75, 0xc7, 0x51}},
      .extensions = L".png",
      .mimeTypes = L"image/png",
      .matches = LooksLikePng,
      .createDecoder = CreatePngDecoder,
      .createEncoder = CreatePngEncoder,
      .keepsHdrAsPq = true,
  };
  return row;
}

}  // namespace vexmora
