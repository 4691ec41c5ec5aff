// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/jxr_codec.h"

namespace vexmora {

// The class identifiers are the platform's published ones.
const CodecEntry& JxrCodec() {
  static const CodecEntry row = {
      .encoderName = L"WMPhoto Encoder",
      .decoderName = L"WMPhoto Decoder",
      .containerFormat = GUID_ContainerFormatWmp,
      .encoderClsid = {0xac4ce3cb, 0xe1c1, 0x44cd, {0x82, 0x15, 0x5a, 0x16, 0x65, 0x50, 0x9e, 0xc2}},
      .decoderClsid = {0xa26cec36, 0x234c, 0x4950, {0xae, 0x16, 0xe3, 0x4a, 0xac, 0xe7, 0x1d, 0x0d}},
      .extensions = L".hdp,.wdp,.jxr",
      .mimeTypes = L"image/vnd.ms-photo",
      .matches = LooksLikeJxr,
      .createDecoder = CreateJxrDecoder,
      .createEncoder = CreateJxrEncoder,
      .missingPart = JxrMissingHelper,
  };
  return row;
}

}  // namespace vexmora
