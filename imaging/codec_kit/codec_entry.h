// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One row of the codec table: a codec's names, container, class
// identifiers, extensions and factories. Each codec defines its own row and
// makes its encoders with it, so an encoder describes itself whatever else
// is linked.
#pragma once

#include <cstddef>
#include <string>

#include "imaging/com/interfaces.h"

namespace vexmora {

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
  // What the codec needs beside its library and cannot find, as a reason a
  // decode failed ("the HD Photo decoding helper is missing: ..."): empty
  // when all is there; null for a codec that needs nothing more.
  std::string (*missingPart)() = nullptr;
  // With HDR kept, an HDR frame goes in as 16-bit BT.2100 PQ codes, which
  // the container states (PNG's cICP, AVIF's CICP).
  bool keepsHdrAsPq = false;
};

// The encoder's information object, as the component enumerator yields it.
HRESULT CreateEncoderInfo(const CodecEntry& codec, IWICBitmapEncoderInfo** info);

}  // namespace vexmora
