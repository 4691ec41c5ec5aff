// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A frame's metadata as HD Photo's container holds it: the Exif IFD (with
// its interoperability IFD) and the GPS IFD each a block of its own, XMP,
// IPTC, and the descriptive tags as the container's own fields.
#pragma once

#include "imaging/codec_kit/frame_metadata.h"
#include "imaging/codecs/jxr/jxr_common.h"

namespace vexmora::jxr {

// width and height are the frame's, for the Exif IFD's pixel dimensions.
HRESULT ContainerMetadataOf(const FrameMetadata& metadata, uint32_t width, uint32_t height,
                            ContainerMetadata* out);

}  // namespace vexmora::jxr
