// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 sections 8.3 (image header), 8.4 (image
// plane header), 8.5 (index table, VLW_ESC) and 8.6 (tile packets in
// frequency order); jxrlib's writer of them (strenc.c: WriteWMIHeader,
// WriteImagePlaneHeader, writeIndexTable, StrIOEncTerm).

// The parts of a codestream that libjxr wrote in frequency order, one tile
// column and an index table, and a codestream put together from tile rows
// taken out of several of them. Tile rows do not depend on each other's
// bits (the coding contexts restart at each), so a tile row cut out of an
// encode of its own rows, with the neighbours its overlap filter reads,
// is the very tile row an encode of the whole image would write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexmora::jxr {

// Where libjxr's container of one image holds what depends on the image's
// height and its codestream's size.
struct ContainerFields {
  size_t heightAt = 0;     // the IMAGE_HEIGHT entry's value
  size_t byteCountAt = 0;  // the IMAGE_BYTE_COUNT entry's value
  uint32_t imageOffset = 0;
  uint32_t imageBytes = 0;
};
bool FindContainerFields(const std::vector<uint8_t>& file, ContainerFields* fields);

// A tile's packets, DC, lowpass, highpass and flexbits in stream order, as
// spans of the codestream they were read from; a missing one (size 0) was
// left out of the stream, as libjxr does with packets of no data.
struct PacketSpan {
  size_t offset = 0;
  size_t size = 0;
};
using TilePackets = std::array<PacketSpan, 4>;

struct CodedImage {
  // The header bytes that do not change with the height or the tiling:
  // version, the flags and the source format and depth.
  std::array<uint8_t, 4> flags{};
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> tileRowHeights;  // in macroblock rows, top to bottom
  // The image plane header's bytes, as written.
  size_t planeHeaderOffset = 0;
  size_t planeHeaderSize = 0;
  size_t packetsPerTile = 0;       // by the plane header's subbands: 1 to 4
  std::vector<TilePackets> tiles;  // one per tile row
};

// Reads a codestream (from its "WMPHOTO" to its end). False for anything
// this kind of codestream cannot hold: tile columns, spatial order, no
// index table, windowing, interleaved alpha, or offsets that do not add up.
bool ReadCodedImage(const uint8_t* data, size_t size, CodedImage* image);

// A tile row of the image being put together: its packets, in the
// codestream at data.
struct TileRowSource {
  const uint8_t* data = nullptr;
  TilePackets packets{};
  uint32_t macroblockRows = 0;
};

// The codestream of an image of width x height whose header flags and
// plane header are those of like (which any of the sources may be), and
// whose tile rows are rows, top to bottom. Each packet's header is given
// the tile's new index.
std::vector<uint8_t> CodestreamHeader(const CodedImage& like, const uint8_t* likeData, uint32_t height,
                                      const std::vector<TileRowSource>& rows);
// Writes the packets of rows after that header, through write(data, size),
// stopping at the first write that fails.
template <typename Write>
bool WriteTilePackets(const std::vector<TileRowSource>& rows, Write&& write);

// The fourth byte of a packet's start code: its tile's index (modulo 32)
// and its kind (1 DC, 2 lowpass, 3 highpass, 4 flexbits).
inline uint8_t PacketIdByte(size_t tile, size_t slot) {
  return static_cast<uint8_t>(((tile & 0x1F) << 3) | (slot + 1));
}

template <typename Write>
bool WriteTilePackets(const std::vector<TileRowSource>& rows, Write&& write) {
  for (size_t tile = 0; tile < rows.size(); ++tile) {
    for (size_t slot = 0; slot < rows[tile].packets.size(); ++slot) {
      const PacketSpan& packet = rows[tile].packets[slot];
      if (packet.size == 0) continue;
      const uint8_t* bytes = rows[tile].data + packet.offset;
      const uint8_t id = PacketIdByte(tile, slot);
      if (!write(bytes, 3) || !write(&id, 1) || !write(bytes + 4, packet.size - 4)) return false;
    }
  }
  return true;
}

}  // namespace vexmora::jxr
