// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxl/jxl_header.h"

#include <span>

namespace vexmora::jxl {

FrameMetadata MetadataOfBoxes(const std::vector<JxlBox>& boxes) {
  FrameMetadata metadata;
  for (const auto& [kind, contents] : boxes) {
    if (kind == MetadataBlockXmp) {
      metadata.AddXmp(contents);
      continue;
    }
    // An Exif box starts with the offset of the TIFF header within what follows.
    if (contents.size() < 4) continue;
    const uint32_t offset =
        uint32_t{contents[0]} << 24 | uint32_t{contents[1]} << 16 | uint32_t{contents[2]} << 8 | contents[3];
    if (offset > contents.size() - 4) continue;
    const std::span<const BYTE> tiff(contents.data() + 4 + offset, contents.size() - 4 - offset);
    if (FAILED(ReadExifBlock(tiff, &metadata.exif))) metadata.exif = ExifTree{};
  }
  return metadata;
}

}  // namespace vexmora::jxl
