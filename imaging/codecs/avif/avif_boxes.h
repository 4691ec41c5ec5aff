// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The boxes of an AVIF that we read or change ourselves: the content light
// level property ('clli') of its primary item, which libavif 0.11 neither
// writes nor reads, added to the file libavif wrote and found in a file;
// and the count of item locations, which libavif holds in memory.
//
// References:
//   ISO/IEC 14496-12 (ISO BMFF), 8.11.3 iloc; ISO/IEC 23008-12 (HEIF),
//   9.3 ipco and ipma; ISO/IEC 23001-8 / 14496-12 ContentLightLevelBox
//   AV1 Image File Format (AVIF) 1.1: https://aomediacodec.github.io/av1-avif/
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::avif {

struct ContentLightLevel {
  uint16_t maxCll = 0;   // nits
  uint16_t maxFall = 0;  // nits
  bool operator==(const ContentLightLevel&) const = default;
};

// Appends a clli property to ipco, associates it with the primary item in
// ipma, and moves the item locations that lie past the grown meta box.
// WINCODEC_ERR_BADHEADER when the file is not laid out as libavif writes
// one (ftyp, then a meta holding pitm, iloc before iprp with ipco then ipma),
// and then leaves it as it was.
HRESULT AddContentLightLevel(const ContentLightLevel& level, std::vector<uint8_t>* file);

// The clli property associated with the primary item, if the file has one.
std::optional<ContentLightLevel> FindContentLightLevel(const std::vector<uint8_t>& file);

// The items and extents iloc states. An extent whose offset and length
// take no bytes costs libavif memory but the file nothing, so a small
// file can state millions of them.
struct ItemLocationCount {
  uint64_t items = 0;
  uint64_t extents = 0;
};
ItemLocationCount CountItemLocations(const std::vector<uint8_t>& file);

}  // namespace vexmora::avif
