// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/gif/gif_codec.h"

namespace vexmora {

// The class identifiers are the platform's published ones.
const CodecEntry& GifCodec() {
  static const CodecEntry row = {
      .encoderName = L"GIF Encoder",
      .decoderName = L"GIF Decoder",
      .containerFormat = GUID_ContainerFormatGif,
      .encoderClsid = {0x114f5598, 0x0b22, 0x40a0, {0x86, 0xa1, 0xc8, 0x3e, 0xa4, 0x95, 0xad, 0xbd}},
      .decoderClsid = {0x381dda3c, 0x9ce9, 0x4834, {0xa2, 0x3e, 0x1f, 0x98, 0xf8, 0xfc, 0x52, 0xbe}},
      .extensions = L".gif",
      .mimeTypes = L"image/gif",
      .matches = LooksLikeGif,
      .createDecoder = CreateGifDecoder,
      .createEncoder = CreateGifEncoder,
  };
  return row;
}

}  // namespace vexmora
