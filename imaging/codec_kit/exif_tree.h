// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// EXIF as a tree of directories, read from untrusted bytes and written anew
// for each new home, so that no offset of the old file survives.
//
// References:
//   CIPA DC-008 (Exif 2.32), 4.6: https://www.cipa.jp/std/documents/e/DC-008-Translation-2019-E.pdf
//   TIFF 6.0, section 2 (file structure): https://www.itu.int/itudoc/itu-t/com16/tiff-fx/docs/tiff6.pdf
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora {

namespace exif_tag {
inline constexpr uint16_t kOrientation = 0x0112;
inline constexpr uint16_t kXmp = 0x02BC;
inline constexpr uint16_t kIptc = 0x83BB;
inline constexpr uint16_t kExifIfd = 0x8769;
inline constexpr uint16_t kGpsIfd = 0x8825;
inline constexpr uint16_t kMakerNote = 0x927C;
inline constexpr uint16_t kPixelXDimension = 0xA002;
inline constexpr uint16_t kPixelYDimension = 0xA003;
inline constexpr uint16_t kInteropIfd = 0xA005;
}  // namespace exif_tag

// One directory entry; the value is stored little-endian whatever the
// source's byte order.
struct ExifEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<BYTE> value;
};

// Entries in ascending tag order, each tag once.
struct ExifIfd {
  std::vector<ExifEntry> entries;

  const ExifEntry* Find(uint16_t tag) const;
  // Replaces an entry of the same tag, or inserts in order.
  void Set(ExifEntry entry);
  void Remove(uint16_t tag);
  bool empty() const { return entries.empty(); }
};

struct ExifTree {
  ExifIfd primary;  // IFD0's descriptive tags and Orientation only
  ExifIfd exif;
  ExifIfd gps;
  ExifIfd interop;
  bool makerNoteDropped = false;  // it had offsets that could not be kept

  bool empty() const { return primary.empty() && exif.empty() && gps.empty() && interop.empty(); }
  // 0 when the tree states none.
  uint16_t Orientation() const;
  // The orientation the output is stored in; 1 (top-left) is stated as well.
  void SetOrientation(uint16_t orientation);
  // PixelX/YDimension, where the Exif IFD states them, become the frame's.
  void SetPixelDimensions(uint32_t width, uint32_t height);
  void RemoveGps() { gps.entries.clear(); }
  // Everything but Orientation goes.
  void KeepOrientationOnly();
};

// What a TIFF-like directory holds besides the EXIF tree.
struct TiffMetadata {
  ExifTree tree;
  std::vector<BYTE> xmp;
  std::vector<BYTE> iptc;
};

// Random access to bytes that may not all be in memory (a file).
struct ByteSource {
  uint64_t size = 0;
  // Reads exactly length bytes at offset, which the caller has bounded by size.
  std::function<HRESULT(uint64_t offset, uint32_t length, BYTE* out)> read;
};

// The whole of a stream, read at a position of its own.
HRESULT StreamByteSource(IStream* stream, ByteSource* out);

// Every size, count and offset is checked against the bytes and the limits
// below; a directory reached twice is a loop. WINCODEC_ERR_BADMETADATAHEADER
// when a directory itself is malformed; an entry whose value lies outside
// the bytes, or of an unknown type, is left out.
HRESULT ReadTiffMetadata(const ByteSource& bytes, bool littleEndian, uint64_t ifd0, TiffMetadata* out);
// A TIFF structure that starts with its own header ("II*\0" or "MM\0*"),
// as EXIF is stored in JPEG and PNG; XMP and IPTC found in it are ignored.
HRESULT ReadExifBlock(std::span<const BYTE> tiff, ExifTree* tree);

// The tree as a little-endian TIFF structure with its header; empty for an
// empty tree.
std::vector<BYTE> WriteExifBlock(const ExifTree& tree);
// One directory written at out's end, which lies at file offset base, with
// the given directories after it behind their pointer tags.
struct SubIfd {
  uint16_t tag;
  const ExifIfd* ifd;
  std::vector<SubIfd> children;
};
HRESULT AppendIfd(std::vector<BYTE>& out, uint64_t base, const ExifIfd& ifd,
                  const std::vector<SubIfd>& children);
// The directories IFD0 points to: the Exif IFD (with its interoperability
// IFD) and the GPS IFD, those the tree holds.
std::vector<SubIfd> PrimarySubIfds(const ExifTree& tree);

// Size in bytes of one value of the type; 0 for an unknown type.
uint32_t ExifTypeSize(uint16_t type);
// An ASCII entry's text without its terminating nulls.
std::string ExifText(const ExifEntry& entry);
ExifEntry ExifTextEntry(uint16_t tag, std::string_view text);

}  // namespace vexmora
