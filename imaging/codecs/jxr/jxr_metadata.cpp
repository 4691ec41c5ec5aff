// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/jxr_metadata.h"

#include "imaging/com/out_of_memory.h"

namespace vexmora::jxr {
namespace {

// libjxr keeps where it put the interoperability IFD's pointer in 16 bits:
// past this offset in the file it would write that pointer elsewhere. Its
// container holds the descriptive texts, XMP and IPTC before the Exif IFD,
// after a directory of at most 30 entries.
constexpr uint64_t kPointerReach = 0xFFFF;
constexpr uint64_t kContainerHead = 0x20 + 2 + 30 * 12 + 4 + 16;

// libjxr copies only the types TIFF 6.0 and EXIF name (1 to 12).
ExifIfd CopyableEntries(const ExifIfd& ifd) {
  ExifIfd out;
  for (const ExifEntry& e : ifd.entries) {
    if (e.type >= 1 && e.type <= 12) out.entries.push_back(e);
  }
  return out;
}

}  // namespace

HRESULT ContainerMetadataOf(const FrameMetadata& metadata, uint32_t width, uint32_t height,
                            ContainerMetadata* out) {
  return OrOutOfMemory([&]() -> HRESULT {
    ContainerMetadata result;
    uint64_t before = kContainerHead;
    for (const ExifEntry& e : metadata.exif.primary.entries) {
      if (e.type == 2) {
        result.descriptive.emplace_back(e.tag, ExifText(e));
        before += e.value.size() + 1;
      } else if (e.type == 3 && e.count == 1 && e.tag != exif_tag::kOrientation) {
        // Orientation is the container's own transform; the ratings are SHORTs.
        result.ratings.emplace_back(e.tag, uint16_t(e.value[0] | e.value[1] << 8));
      }
    }
    result.xmp = metadata.xmp;
    result.iptc = metadata.iptc;
    before += result.xmp.size() + 64 + result.iptc.size();  // libjxr may lengthen dc:format

    ExifTree tree = metadata.exif;
    tree.SetPixelDimensions(width, height);
    const ExifIfd exif = CopyableEntries(tree.exif);
    const ExifIfd interop = CopyableEntries(tree.interop);
    const bool interopReachable = before + 2 + 12 * (exif.entries.size() + 1) < kPointerReach;
    if (!exif.empty() || (!interop.empty() && interopReachable)) {
      std::vector<SubIfd> children;
      if (!interop.empty() && interopReachable) children.push_back({exif_tag::kInteropIfd, &interop, {}});
      if (HRESULT hr = AppendIfd(result.exifIfd, 0, exif, children); FAILED(hr)) return hr;
    }
    const ExifIfd gps = CopyableEntries(tree.gps);
    if (!gps.empty()) {
      if (HRESULT hr = AppendIfd(result.gpsIfd, 0, gps, {}); FAILED(hr)) return hr;
    }
    *out = std::move(result);
    return S_OK;
  });
}

}  // namespace vexmora::jxr
