// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/avif/avif_codec.h"

#include <cstring>

namespace vexmora {

// The class identifiers are ours, as the platform has no AVIF codec of its own.
const CodecEntry& AvifCodec() {
  static const CodecEntry row = {
      .encoderName = L"AVIF Encoder",
      .decoderName = L"AVIF Decoder",
      .containerFormat = GUID_ContainerFormatAvif,
      .encoderClsid = {0x8e2d4b17, 0x3a6c, 0x4f90, {0xb2, 0x5e, 0x71, 0x0c, 0xd9, 0x46, 0x2a, 0x83}},
      .decoderClsid = {0x5b9c1e64, 0x7d2f, 0x4a13, {0x8f, 0x47, 0xc3, 0x26, 0x9a, 0x05, 0xe1, 0x7d}},
      .extensions = L".avif",
      .mimeTypes = L"image/avif",
      .matches = LooksLikeAvif,
      .createDecoder = CreateAvifDecoder,
      .createEncoder = CreateAvifEncoder,
      .keepsHdrAsPq = true,
  };
  return row;
}

bool LooksLikeAvif(const BYTE* head, size_t size) {
  // A box of at least its header and the major brand, typed 'ftyp'.
  if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const uint32_t boxSize =
      uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
  if (boxSize != 1 && boxSize < 16) return false;  // 1: a 64-bit size follows
  return std::memcmp(head + 8, "avif", 4) == 0 || std::memcmp(head + 8, "avis", 4) == 0;
}

}  // namespace vexmora
