// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the header of a JPEG XL file says, as its frame reports it: found by
// libjxl in the decode helper, checked and used by the decoder.
#pragma once

#include <optional>
#include <vector>

#include "imaging/codec_kit/frame_metadata.h"
#include "imaging/com/hdr_frame_adapter.h"
#include "imaging/com/interfaces.h"
#include "imaging/com/orientation.h"
#include "imaging/com/pixel_format_guids.h"
#include "imaging/pixels/color_context.h"

namespace vexmora::jxl {

// The contents of an Exif or xml box, as libjxl hands them out (brob boxes
// decompressed).
struct JxlBox {
  MetadataBlockKind kind = MetadataBlockExif;
  std::vector<BYTE> contents;
  bool operator==(const JxlBox&) const = default;
};

struct JxlHeader {
  UINT width = 0;
  UINT height = 0;
  GUID format = GUID_WICPixelFormatDontCare;  // the first frame's pixels, rows packed
  std::optional<ColorMeaning> meaning;        // an HDR one the encoding states
  std::vector<IccProfile> profiles;
  UINT orientation = kOrientationNormal;
  std::vector<JxlBox> boxes;  // ahead of the first frame's pixels
  bool operator==(const JxlHeader&) const = default;
};

// The boxes' metadata: the xml packets, and the Exif block (past the
// offset each Exif box starts with) where it reads as one.
FrameMetadata MetadataOfBoxes(const std::vector<JxlBox>& boxes);

}  // namespace vexmora::jxl
