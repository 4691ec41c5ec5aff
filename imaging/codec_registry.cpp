// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_registry.h"

#include <algorithm>
#include <vector>

#include "imaging/codecs/avif/avif_codec.h"
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"

namespace vexmora {
namespace {

// One row per codec, each defined in its codec's folder.
const std::vector<CodecEntry>& Table() {
  // Built on the first call and constant afterwards, so the entry pointers the lookups return stay
  // valid while the program runs. The order matters: both sniffing and extension lookup stop at
  // the first row that fits.
  static const std::vector<CodecEntry> codecs = {BmpCodec(), TiffCodec(), JxrCodec(),
                                                 PngCodec(), JpegCodec(), GifCodec(),
                                                 ExrCodec(), AvifCodec(), JxlCodec()};
  return codecs;
}

}  // namespace

std::span<const CodecEntry> RegisteredCodecs() { return Table(); }

const CodecEntry* FindCodecByContainer(const GUID& containerFormat) {
  for (const CodecEntry& codec : Table()) {
    if (codec.containerFormat == containerFormat) return &codec;
  }
  return nullptr;
}

const CodecEntry* SniffCodec(const BYTE* head, size_t size) {
  if (!head || size == 0) return nullptr;
  for (const CodecEntry& codec : Table()) {
    // A row without a matcher is passed over, so its codec is never found by content.
    if (codec.matches && codec.matches(head, size)) return &codec;
  }
  return nullptr;
}

std::vector<std::wstring> CodecExtensions(const CodecEntry& codec) {
  std::vector<std::wstring> extensions;
  const std::wstring_view list(codec.extensions);
  for (size_t start = 0; start < list.size();) {
    // With no comma left, find gives npos, which min cuts to the list's length. For ".tiff,.tif"
    // the comma is at 5 and the next start is 6; then the end is 10, start becomes 11 and the loop
    // stops.
    const size_t comma = std::min(list.find(L',', start), list.size());
    std::wstring_view extension = list.substr(start, comma - start);
    if (extension.starts_with(L'.')) extension.remove_prefix(1);
    // Doubled commas or a lone dot leave nothing here and add no entry.
    if (!extension.empty()) extensions.emplace_back(extension);
    start = comma + 1;
  }
  return extensions;
}

const CodecEntry* FindCodecByExtension(std::wstring_view extension) {
  for (const CodecEntry& codec : Table()) {
    for (const std::wstring& listed : CodecExtensions(codec)) {
      // An exact comparison: the argument's case and any leading dot are left as given, so callers
      // normalise it first.
      if (listed == extension) return &codec;
    }
  }
  return nullptr;
}

}  // namespace vexmora
