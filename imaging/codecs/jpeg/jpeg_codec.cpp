// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jpeg/jpeg_codec.h"

namespace vexmora {

// The class identifiers are the platform's published ones.
const CodecEntry& JpegCodec() {
  static const CodecEntry row = {
      .encoderName = L"JPEG Encoder",
      .decoderName = L"JPEG Decoder",
      .containerFormat = GUID_ContainerFormatJpeg,
      .encoderClsid = {0x1a34f5c1, 0x4a5a, 0x46dc, {0xb6, 0x44, 0x1f, 0x45, 0x67, 0xe7, 0xa6, 0x76}},
      .decoderClsid = {0x9456a480, 0xe88b, 0x43ea, {0x9e, 0x73, 0x0b, 0x2d, 0x9b, 0x71, 0xb1, 0xca}},
      .extensions = L".jpeg,.jpe,.jpg,.jfif",
      .mimeTypes = L"image/jpeg",
      .matches = LooksLikeJpeg,
      .createDecoder = CreateJpegDecoder,
      .createEncoder = CreateJpegEncoder,
  };
  return row;
}

}  // namespace vexmora
