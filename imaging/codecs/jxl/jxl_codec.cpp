// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxl/jxl_codec.h"

#include <cstring>

namespace vexmora {

// The class identifiers are ours: the platform publishes none we may use.
const CodecEntry& JxlCodec() {
  // Built once, on the first call, even when threads race for it. It lasts until the program
  // exits, so callers may keep the reference.
  static const CodecEntry row = {
      .encoderName = L"JPEG XL Encoder",
      .decoderName = L"JPEG XL Decoder",
      .containerFormat = GUID_ContainerFormatJxl,
      .encoderClsid = {0x7c1e54a2, 0x93d0, 0x4b6f, {0xa8, 0x21, 0x5e, 0x3c, 0x90, 0x47, 0xd1, 0x6b}},
      .decoderClsid = {0x2f8b61d9, 0x0a47, 0x4e35, {0xb3, 0x9c, 0x71, 0xe2, 0x08, 0x5d, 0xa4, 0x3f}},
      .extensions = L".jxl",
      .mimeTypes = L"image/jxl",
      .matches = LooksLikeJxl,
      .createDecoder = CreateJxlDecoder,
      .createEncoder = CreateJxlEncoder,
      .missingPart = JxlMissingHelper,
      .keepsHdrAsPq = true,
  };
  return row;
}

bool LooksLikeJxl(const BYTE* head, size_t size) {
  static constexpr BYTE kCodestream[2] = {0xFF, 0x0A};
  static constexpr BYTE kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  // Each size test comes before its memcmp, so a short head is never read past its end. With 2 to
  // 11 bytes only the bare codestream can match, and with fewer nothing does, so a caller should
  // pass at least 12 to have containers recognised.
  return (size >= sizeof(kCodestream) && std::memcmp(head, kCodestream, sizeof(kCodestream)) == 0) ||
         (size >= sizeof(kContainer) && std::memcmp(head, kContainer, sizeof(kContainer)) == 0);
}

}  // namespace vexmora
