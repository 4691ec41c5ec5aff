// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Reads one input as an EXIF TIFF structure, writes what it read and reads
// that again, which must succeed; the same bytes also go through the XMP
// and IPTC checks every decoder applies to its blocks.
#include <cstdlib>
#include <string>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codec_kit/frame_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexmora;
  const std::span<const BYTE> bytes(data, size);
  FrameMetadata metadata;
  if (SUCCEEDED(ReadExifBlock(bytes, &metadata.exif))) {
    ExifTree again;
    const std::vector<BYTE> written = WriteExifBlock(metadata.exif);
    if (!written.empty() && FAILED(ReadExifBlock(written, &again)))
      std::abort();  // we wrote what we cannot read
    std::vector<BYTE> block;
    for (DWORD options : {MetadataBlockAsRead, MetadataBlockWithoutGps, MetadataBlockOrientationOnly}) {
      MetadataBlockOf(metadata, MetadataBlockExif, options, &block);
    }
  }
  metadata.AddXmp(bytes);
  metadata.AddIptc(bytes);
  std::string edited;
  vexmora::RemoveXmpGps(std::string_view(reinterpret_cast<const char*>(data), size), &edited);
  return 0;
}
