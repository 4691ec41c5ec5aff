// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The one codec table: a row per codec. The component enumerator, the
// factory's encoder lookup and content sniffing all read it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora {

constexpr size_t kSniffBytes = 16;

struct CodecEntry {
  const wchar_t* encoderName;  // "TIFF Encoder"; the engine's extension table uses these
  const wchar_t* decoderName;  // "TIFF Decoder"
  GUID containerFormat;
  CLSID encoderClsid;
  CLSID decoderClsid;
  const wchar_t* extensions;  // ".tif,.tiff"
  const wchar_t* mimeTypes;   // "image/tiff"
  // True when the first bytes (up to kSniffBytes, fewer for a short file) are this format's.
  bool (*matches)(const BYTE* head, size_t size);
  HRESULT (*createDecoder)(IWICBitmapDecoder** decoder);
  HRESULT (*createEncoder)(IWICBitmapEncoder** encoder);  // null when the codec only decodes
};

std::span<const CodecEntry> RegisteredCodecs();
const CodecEntry* FindCodecByContainer(const GUID& containerFormat);
const CodecEntry* SniffCodec(const BYTE* head, size_t size);

// The row's extensions without their dots, in the row's order: "tiff", "tif".
std::vector<std::wstring> CodecExtensions(const CodecEntry& codec);
// The codec whose row lists the extension (lower case, no dot); null for none.
const CodecEntry* FindCodecByExtension(std::wstring_view extension);

// The encoder's information object, as the component enumerator yields it.
HRESULT CreateEncoderInfo(const CodecEntry& codec, IWICBitmapEncoderInfo** info);

}  // namespace vexmora
