// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/bmp/bmp_codec.h"

namespace vexmora {

// The class identifiers are the platform's published ones.
const CodecEntry& BmpCodec() {
  static const CodecEntry row = {
      .encoderName = L"BMP Encoder",
      .decoderName = L"BMP Decoder",
      .containerFormat = GUID_ContainerFormatBmp,
      .encoderClsid = {0x69be8bb4, 0xd66d, 0x47c8, {0x86, 0x5a, 0xed, 0x15, 0x89, 0x43, 0x37, 0x82}},
      .decoderClsid = {0x6b462062, 0x7cbf, 0x400d, {0x9f, 0xdb, 0x81, 0x3d, 0xd1, 0x0f, 0x27, 0x78}},
      .extensions = L".bmp,.dib,.rle",
      .mimeTypes = L"image/bmp",
      .matches = LooksLikeBmp,
      .createDecoder = CreateBmpDecoder,
      .createEncoder = CreateBmpEncoder,
  };
  return row;
}

}  // namespace vexmora
