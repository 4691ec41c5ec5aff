// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The metadata segments of a JPEG besides EXIF: XMP in APP1 behind its
// namespace, IPTC-IIM inside Photoshop's image resources in APP13.
//
// References:
//   Adobe XMP, storage in files (2016), 1.1.3 (JPEG): https://github.com/adobe/XMP-Toolkit-SDK/tree/main/docs
//   Adobe Photoshop file formats, "Image resource blocks" (ID 0x0404: IPTC-NAA record)
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::jpeg {

inline constexpr std::string_view kXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};

// The IPTC records in an APP13 payload; empty when it holds none or is malformed.
std::vector<BYTE> IptcFromPhotoshop(std::span<const BYTE> payload);
// An APP13 payload holding the records as one image resource; empty for none.
std::vector<BYTE> PhotoshopIptc(std::span<const BYTE> records);

// Appends marker, length, header and payload; nothing for an empty payload.
// WINCODEC_ERR_TOOMUCHMETADATA when it exceeds one segment.
HRESULT AppendSegment(std::vector<BYTE>* out, int marker, std::string_view header,
                      std::span<const BYTE> payload);

}  // namespace vexmora::jpeg
