// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A frame's metadata blocks: as a decoder read them, and as an encoder was
// given them. Every block is checked as untrusted input both ways.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// Every kind of block, as FrameEncodeBase::MetadataKindsHeld counts them.
inline constexpr DWORD kAllMetadataKinds =
    1u << MetadataBlockExif | 1u << MetadataBlockXmp | 1u << MetadataBlockIptc;

// Bound on an XMP packet or an IPTC record set.
inline constexpr size_t kMaxMetadataBlock = 16u << 20;

struct FrameMetadata {
  ExifTree exif;
  std::vector<BYTE> xmp;
  std::vector<BYTE> iptc;

  bool empty() const { return exif.empty() && xmp.empty() && iptc.empty(); }
  // Checks and keeps what a decoder found; a block that fails its check is
  // left out, so a bad block never costs the picture.
  void AddXmp(std::span<const BYTE> packet);
  void AddIptc(std::span<const BYTE> records);
};

// The block of kind under the options; S_FALSE and an empty block when
// nothing of that kind is left.
HRESULT MetadataBlockOf(const FrameMetadata& metadata, MetadataBlockKind kind, DWORD options,
                        std::vector<BYTE>* block);
// What a frame encoder keeps of a block it is given.
HRESULT StoreMetadataBlock(FrameMetadata* metadata, MetadataBlockKind kind, std::span<const BYTE> block);

// True for a run of IPTC-IIM datasets that ends where the bytes do (padding
// of zeros allowed).
bool IsIptcRecords(std::span<const BYTE> records);
// True for UTF-8 text that holds an XMP packet's root element.
bool IsXmpPacket(std::span<const BYTE> packet);
// The packet without the properties of the EXIF namespace that start with
// GPS; false when the packet cannot be edited safely.
bool RemoveXmpGps(std::string_view packet, std::string* out);

}  // namespace vexmora
