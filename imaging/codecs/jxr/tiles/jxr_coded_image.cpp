// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 sections 8.3.1 (IMAGE_HEADER), 8.4.1
// (IMAGE_PLANE_HEADER, DC/LP/HP_QP), 8.5 (INDEX_TABLE, VLW_ESC) and 8.6
// (packet start codes), and Annex A (the container's IMAGE_HEIGHT 0xBC81,
// IMAGE_OFFSET 0xBCC0 and IMAGE_BYTE_COUNT 0xBCC1); jxrlib's strenc.c and
// JXRGlueJxr.c write them this way.

#include "imaging/codecs/jxr/tiles/jxr_coded_image.h"

#include <cstring>
#include <iterator>
#include <numeric>

#include "imaging/codecs/jxr/jxr_bits.h"

namespace vexmora::jxr {
namespace {

// Parses the header, index table and packet spans of a frequency-ordered codestream, and builds
// the header of a new one whose tile rows come from several sources. FindContainerFields locates
// the codestream and the values to patch in its container; ReadCodedImage then reads the
// codestream front to back, each part starting where the last ended. CodestreamHeader reuses the
// flags and plane header that ReadCodedImage recorded, and numbers the packets in the order
// WriteTilePackets later writes them. No state is kept between calls, and spans are offsets, so
// they mean something only beside the bytes they were read from.
constexpr char kSignature[8] = {'W', 'M', 'P', 'H', 'O', 'T', 'O', '\0'};
constexpr size_t kFlagsAt = 8;
constexpr uint8_t kTilingBit = 0x80;       // in the flags' second byte
constexpr uint8_t kShortHeaderBit = 0x80;  // in the third

// The internal colour formats and source depths the plane header varies with.
enum : uint32_t { kYOnly = 0, kYuv420 = 1, kYuv422 = 2, kYuv444 = 3, kCmyk = 4, kNComponent = 6 };
enum : uint32_t { kDepth16 = 2, kDepth16S = 3, kDepth32 = 5, kDepth32S = 6, kDepth32F = 7 };
// The subbands coded: all, no flexbits, no highpass, DC only.
constexpr size_t kPacketsBySubbands[] = {4, 3, 2, 1};

enum : uint32_t { kImageHeight = 0xBC81, kImageOffset = 0xBCC0, kImageByteCount = 0xBCC1 };

// The cast on the top byte matters: a uint8_t promotes to int, and a value of 0x80 or more shifted
// by 24 would not fit in one.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A quantiser set: channel mode, then one index, one for all chroma, or
// one for each channel.
void SkipQuantizers(BitReader& bits, uint32_t channels) {
  uint32_t mode = 0;
  // The mode is in the stream only when there is more than one channel. With 4 channels, mode 0
  // takes 2 + 8 bits, mode 1 takes 2 + 8 + 8, and the higher modes 2 + 8 + 24.
  if (channels > 1) mode = bits.Take(2);
  bits.Take(8);
  if (mode == 1) bits.Take(8);
  if (mode > 1) bits.Take(8 * (channels - 1));
}

// Reads the plane header at bits, leaving them at its end. False for a
// format whose header this does not know.
bool SkipPlaneHeader(BitReader& bits, uint32_t sourceDepth, size_t* packetsPerTile) {
  const uint32_t format = bits.Take(3);
  bits.Take(1);  // scaled arithmetic
  const uint32_t subbands = bits.Take(4);
  // Checked before the lookup, since 4 bits can hold up to 15 and the table has four entries.
  if (subbands >= std::size(kPacketsBySubbands)) return false;
  *packetsPerTile = kPacketsBySubbands[subbands];
  uint32_t channels = 0;
  switch (format) {
    case kYOnly:
      channels = 1;
      break;
    case kCmyk:
      channels = 4;
      break;
    case kYuv420:
    case kYuv422:
    case kYuv444:
      channels = 3;
      bits.Take(8);  // chroma centring
      break;
    case kNComponent:
      channels = bits.Take(4) + 1;
      bits.Take(4);
      break;
    default:
      return false;
  }
  if (sourceDepth == kDepth16 || sourceDepth == kDepth16S || sourceDepth == kDepth32 ||
      sourceDepth == kDepth32S)
    bits.Take(8);                                    // shift bits
  if (sourceDepth == kDepth32F) bits.Take(16);       // mantissa length, exponent bias
  if (bits.Take(1)) SkipQuantizers(bits, channels);  // DC, uniform over the image
  // The order of the tests is the order of the bits: a first bit of 1 ends the matter with no
  // second bit read, and a set follows only for 0 then 1. Reordering them would misplace
  // everything after.
  if (subbands != 3 && !bits.Take(1) && bits.Take(1)) SkipQuantizers(bits, channels);  // lowpass
  if (subbands < 2 && !bits.Take(1) && bits.Take(1)) SkipQuantizers(bits, channels);   // highpass
  bits.AlignToByte();
  return !bits.Overran();
}

// One index table entry (VLW_ESC): an offset, or none for a packet that
// was left out (the escape 0xff).
bool ReadOffset(const uint8_t* data, size_t size, size_t* at, bool* present, uint64_t* offset) {
  if (*at >= size) return false;
  const uint8_t first = data[*at];
  // The first byte alone gives the entry's length: below 0xFB it is the high half of a two-byte
  // offset, while 0xFB and 0xFC precede four and eight bytes. 0xFF stands alone.
  size_t length = first < 0xFB ? 2 : first == 0xFB ? 5 : first == 0xFC ? 9 : 1;
  if (first == 0xFD || first == 0xFE || *at + length > size) return false;
  *present = first != 0xFF;
  uint64_t value = 0;
  const size_t from = first < 0xFB ? 0 : 1;
  // Big-endian, without the escape byte: 12 34 gives 0x1234, and FB 00 01 00 00 gives 0x10000.
  for (size_t i = from; i < length; ++i) value = (value << 8) | data[*at + i];
  *offset = value;
  *at += length;
  return true;
}

void PutOffset(std::vector<uint8_t>* out, uint64_t value) {
  auto put = [out](uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // From 0xFB00 on, the high byte of a two-byte entry would read as an escape. So 0xFAFF is
  // written FA FF, but 0xFB00 becomes FB 00 00 FB 00.
  if (value < 0xFB00) {
    put(value, 2);
  } else if (value >> 32 == 0) {
    put(0xFB, 1);
    put(value, 4);
  } else {
    put(0xFC, 1);
    put(value, 8);
  }
}

}  // namespace

bool FindContainerFields(const std::vector<uint8_t>& file, ContainerFields* fields) {
  if (file.size() < 8) return false;
  const uint32_t directory = Le32(file.data() + 4);
  if (directory > file.size() - 2) return false;
  const uint32_t count = file[directory] | file[directory + 1] << 8;
  // Summed in 64 bits so that a large directory offset cannot wrap past the check; the loop below
  // then reads entries without checks of its own.
  if (uint64_t{directory} + 2 + uint64_t{count} * 12 > file.size()) return false;
  unsigned found = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entryAt = directory + 2 + size_t{i} * 12, valueAt = entryAt + 8;
    const uint32_t tag = file[entryAt] | file[entryAt + 1] << 8;
    if (tag == kImageHeight) {
      fields->heightAt = valueAt;
      found |= 1;
    } else if (tag == kImageOffset) {
      fields->imageOffset = Le32(file.data() + valueAt);
      found |= 2;
    } else if (tag == kImageByteCount) {
      fields->byteCountAt = valueAt;
      fields->imageBytes = Le32(file.data() + valueAt);
      found |= 4;
    }
  }
  // All three tags must have been seen, one bit each. The offset is tested first so that the
  // subtraction cannot wrap.
  return found == 7 && fields->imageOffset <= file.size() &&
         fields->imageBytes <= file.size() - fields->imageOffset;
}

bool ReadCodedImage(const uint8_t* data, size_t size, CodedImage* image) {
  if (size < kFlagsAt + 4 || std::memcmp(data, kSignature, sizeof(kSignature)) != 0) return false;
  // Kept as raw bytes as well as parsed, so CodestreamHeader can repeat the flags and change just
  // the tiling and short header bits.
  std::memcpy(image->flags.data(), data + kFlagsAt, 4);
  BitReader bits(data + kFlagsAt, size - kFlagsAt);
  bits.Take(8);  // version
  const bool tiling = bits.Take(1), frequencyOrder = bits.Take(1);
  bits.Take(3);  // orientation
  const bool indexTable = bits.Take(1);
  bits.Take(2);  // overlap
  const bool shortHeader = bits.Take(1);
  bits.Take(1);  // long words
  const bool windowing = bits.Take(1);
  bits.Take(1);  // flexbits trimmed
  const bool tileStretching = bits.Take(1);
  bits.Take(2);
  const bool interleavedAlpha = bits.Take(1);
  bits.Take(4);  // source colour format
  const uint32_t sourceDepth = bits.Take(4);
  if (!frequencyOrder || !indexTable || windowing || tileStretching || interleavedAlpha) return false;

  const unsigned sizeBits = shortHeader ? 16 : 32, tileBits = shortHeader ? 8 : 16;
  image->width = bits.Take(sizeBits) + 1;
  image->height = bits.Take(sizeBits) + 1;
  // A partial macroblock row counts as a whole one: 100 pixels make 7. The sum is 64-bit because
  // heights near the 32-bit limit would wrap.
  const uint32_t macroblockRows = static_cast<uint32_t>((uint64_t{image->height} + 15) / 16);
  image->tileRowHeights.clear();
  if (tiling) {
    if (bits.Take(12) != 0) return false;  // tile columns
    const uint32_t boundaries = bits.Take(12);
    for (uint32_t i = 0; i < boundaries; ++i) image->tileRowHeights.push_back(bits.Take(tileBits));
  }
  const uint64_t above =
      std::accumulate(image->tileRowHeights.begin(), image->tileRowHeights.end(), uint64_t{0});
  // The stream leaves out the last tile row's height, which is what remains: 7 macroblock rows
  // with a stored height of 4 leave 3. Requiring a remainder of at least one keeps the subtraction
  // below from wrapping.
  if (bits.Overran() || above >= macroblockRows) return false;
  image->tileRowHeights.push_back(macroblockRows - static_cast<uint32_t>(above));
  for (uint32_t tall : image->tileRowHeights)
    if (tall == 0) return false;
  bits.AlignToByte();

  image->planeHeaderOffset = kFlagsAt + bits.BytesRead();
  if (!SkipPlaneHeader(bits, sourceDepth, &image->packetsPerTile)) return false;
  image->planeHeaderSize = kFlagsAt + bits.BytesRead() - image->planeHeaderOffset;

  size_t at = image->planeHeaderOffset + image->planeHeaderSize;
  if (at + 2 > size || data[at] != 0 || data[at + 1] != 1) return false;
  at += 2;
  const size_t entries = image->tileRowHeights.size() * image->packetsPerTile;
  // UINT64_MAX marks a packet left out, since 0 is a real offset, that of the first packet.
  std::vector<uint64_t> offsets(entries, UINT64_MAX);
  for (uint64_t& offset : offsets) {
    bool present = false;
    uint64_t value = 0;
    if (!ReadOffset(data, size, &at, &present, &value)) return false;
    if (present) offset = value;
  }
  if (at >= size || data[at] != 0xFF) return false;  // the table's end
  const size_t base = at + 1;

  // Packets follow one another in the order of the table; each runs to
  // where the next present one starts, the last to the end.
  image->tiles.assign(image->tileRowHeights.size(), TilePackets{});
  size_t previous = SIZE_MAX;
  for (size_t entry = 0; entry < entries; ++entry) {
    if (offsets[entry] == UINT64_MAX) continue;
    // Compared before the narrowing cast and the addition, so neither can lose bits or overflow.
    if (offsets[entry] >= size - base) return false;
    const size_t start = base + static_cast<size_t>(offsets[entry]);
    if (previous != SIZE_MAX) {
      PacketSpan& last = image->tiles[previous / image->packetsPerTile][previous % image->packetsPerTile];
      // Starts must strictly increase. With offsets 0, none, 50, the first packet gets 50 bytes
      // and the second keeps size 0.
      if (start <= last.offset) return false;
      last.size = start - last.offset;
    }
    const size_t tile = entry / image->packetsPerTile, slot = entry % image->packetsPerTile;
    // The third byte is 1 and the fourth is never 0, so two start codes cannot overlap. Each
    // packet found therefore has at least the 4 bytes that WriteTilePackets subtracts from its
    // size.
    if (start + 4 > size || data[start] != 0 || data[start + 1] != 0 || data[start + 2] != 1 ||
        data[start + 3] != PacketIdByte(tile, slot))
      return false;
    image->tiles[tile][slot].offset = start;
    previous = entry;
  }
  if (previous == SIZE_MAX) return false;
  PacketSpan& last = image->tiles[previous / image->packetsPerTile][previous % image->packetsPerTile];
  last.size = size - last.offset;
  return true;
}

std::vector<uint8_t> CodestreamHeader(const CodedImage& like, const uint8_t* likeData, uint32_t height,
                                      const std::vector<TileRowSource>& rows) {
  const auto macroblocks = [](uint32_t pixels) { return (uint64_t{pixels} + 15) / 16; };
  // Worked out afresh, as the new height may differ from that of like. 255 macroblocks are 4080
  // pixels, so sizes fit 16 bits and tile row heights fit 8; 4081 pixels need the long form.
  const bool shortHeader = macroblocks(like.width) <= 255 && macroblocks(height) <= 255;
  std::array<uint8_t, 4> flags = like.flags;
  const auto setBit = [](uint8_t* byte, uint8_t bit, bool on) {
    *byte = static_cast<uint8_t>(on ? *byte | bit : *byte & ~bit);
  };
  setBit(&flags[1], kTilingBit, rows.size() > 1);
  setBit(&flags[2], kShortHeaderBit, shortHeader);
  std::vector<uint8_t> out;
  for (char c : kSignature) out.push_back(static_cast<uint8_t>(c));
  for (uint8_t byte : flags) out.push_back(byte);

  BitWriter bits(&out);
  const unsigned sizeBits = shortHeader ? 16 : 32, tileBits = shortHeader ? 8 : 16;
  // Sizes are stored less one, so width and height must be at least 1.
  bits.Put(like.width - 1, sizeBits);
  bits.Put(height - 1, sizeBits);
  if (rows.size() > 1) {
    bits.Put(0, 12);
    bits.Put(static_cast<uint32_t>(rows.size() - 1), 12);
    // Stops before the last row, whose height a reader derives from the image's.
    for (size_t i = 0; i + 1 < rows.size(); ++i) bits.Put(rows[i].macroblockRows, tileBits);
  }
  bits.AlignToByte();
  // The offsets are relative to likeData, which must start at the signature and reach at least the
  // end of the plane header.
  out.insert(out.end(), likeData + like.planeHeaderOffset,
             likeData + like.planeHeaderOffset + like.planeHeaderSize);

  out.push_back(0);
  out.push_back(1);
  uint64_t offset = 0;
  for (const TileRowSource& row : rows) {
    for (size_t slot = 0; slot < like.packetsPerTile; ++slot) {
      const PacketSpan& packet = row.packets[slot];
      if (packet.size == 0) {
        out.push_back(0xFF);
        continue;
      }
      PutOffset(&out, offset);
      // Packets keep their size when moved, so running sums give the new offsets: sizes 20, 0, 30
      // are entered as 0, 0xFF, 20. WriteTilePackets must get the same rows in the same order.
      offset += packet.size;
    }
  }
  // Ends the table; offset 0 is the byte right after it, so the packets must follow with nothing
  // between.
  out.push_back(0xFF);
  return out;
}

}  // namespace vexmora::jxr
