// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/tiff/tiff_codec.h"

namespace vexmora {

// The class identifiers are the platform's published ones.
const CodecEntry& TiffCodec() {
  static const CodecEntry row = {
      .encoderName = L"TIFF Encoder",
      .decoderName = L"TIFF Decoder",
      .containerFormat = GUID_ContainerFormatTiff,
      .encoderClsid = {0x0131be10, 0x2001, 0x4c5f, {0xa9, 0xb0, 0xcc, 0x88, 0xfa, 0xb6, 0x4c, 0xe8}},
      .decoderClsid = {0xb54e85d9, 0xfe23, 0x499f, {0x8b, 0x88, 0x6a, 0xce, 0xa7, 0x13, 0x75, 0x2b}},
      .extensions = L".tiff,.tif",
      .mimeTypes = L"image/tiff",
      .matches = LooksLikeTiff,
      .createDecoder = CreateTiffDecoder,
      .createEncoder = CreateTiffEncoder,
  };
  return row;
}

}  // namespace vexmora
