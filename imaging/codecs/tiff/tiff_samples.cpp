// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: TIFF Revision 6.0, sections 2 and 19.

#include "imaging/codecs/tiff/tiff_samples.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "imaging/codecs/tiff/tiff_common.h"
#include "imaging/pixels/sample_math.h"

namespace vexmora::tiff {
namespace {

// n (1 to 8) bits from bit offset bit, touching only the bytes that hold them.
unsigned BitsAt(const uint8_t* p, uint64_t bit, unsigned n) {
  // Bits count from each byte's most significant end. Two bytes always suffice, as offset + n is
  // at most 15: for bit 6 and n = 4, the last two bits of one byte and the first two of the next
  // are shifted down by 6 and masked with 0xF.
  const uint8_t* byte = p + bit / 8;
  const unsigned offset = static_cast<unsigned>(bit % 8);
  unsigned word = static_cast<unsigned>(byte[0]) << 8;
  // Read only when the field crosses into it, so a sample ending in the row's last byte causes no
  // read past the row.
  if (offset + n > 8) word |= byte[1];
  return (word >> (16 - offset - n)) & ((1u << n) - 1);
}

uint32_t ReadBits(const uint8_t* p, uint64_t bit, unsigned n) {
  uint32_t value = 0;
  while (n > 0) {
    // Each step stops at a byte boundary, which keeps n within BitsAt's limit of 8. The second
    // 12-bit sample of a row starts at bit 12 and is gathered as 4 bits, then 8.
    const unsigned take = std::min<unsigned>(n, 8 - static_cast<unsigned>(bit % 8));
    value = (value << take) | BitsAt(p, bit, take);
    bit += take;
    n -= take;
  }
  return value;
}

// libtiff has already put 16-, 24-, 32- and 64-bit samples in host byte order.
uint32_t StoredInt(const uint8_t* row, uint64_t index, unsigned bits) {
  switch (bits) {
    case 8:
      return row[index];
    case 16: {
      uint16_t v;
      // Copied rather than cast, since row need not be aligned for the wider type.
      std::memcpy(&v, row + index * 2, 2);
      return v;
    }
    case 24: {
      const uint8_t* p = row + index * 3;
      if constexpr (std::endian::native == std::endian::little)
        return p[0] | (p[1] << 8) | (uint32_t{p[2]} << 16);
      return (uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + index * 4, 4);
      return v;
    }
    default:
      return ReadBits(row, index * bits, bits);
  }
}

float StoredFloat(const uint8_t* row, uint64_t index, unsigned bits) {
  if (bits == 16) return HalfToFloat(static_cast<uint16_t>(StoredInt(row, index, 16)));
  if (bits == 64) {
    double v;
    std::memcpy(&v, row + index * 8, 8);
    return static_cast<float>(v);
  }
  float v;
  std::memcpy(&v, row + index * 4, 4);
  return v;
}

// Copies count bits between arbitrary bit offsets (most significant bit
// first), inverting them when asked; bits around the destination range stay.
void CopyBits(const uint8_t* from, uint64_t fromBit, uint8_t* to, uint64_t toBit, uint64_t count,
              bool invert) {
  if (fromBit % 8 == 0 && toBit % 8 == 0 && count % 8 == 0 && !invert) {
    std::memcpy(to + toBit / 8, from + fromBit / 8, count / 8);
    return;
  }
  while (count > 0) {
    const unsigned shift = static_cast<unsigned>(toBit % 8);
    // Steps end where a destination byte ends, so each one changes a single target byte; the
    // source bits may still straddle two.
    const unsigned n = static_cast<unsigned>(std::min<uint64_t>(8 - shift, count));
    unsigned value = BitsAt(from, fromBit, n);
    if (invert) value ^= (1u << n) - 1;
    // With shift 2 and n 3, place is 3 and mask 0x38: only those three bits are replaced.
    const unsigned place = 8 - shift - n;
    const unsigned mask = ((1u << n) - 1) << place;
    uint8_t& target = to[toBit / 8];
    target = static_cast<uint8_t>((target & ~mask) | (value << place));
    fromBit += n;
    toBit += n;
    count -= n;
  }
}

}  // namespace

// Copy moves stored bits unchanged apart from inversion; otherwise each sample is rescaled to the
// target's depth. Interleaved data is read through rows[0] when copying, but through rows[c] when
// rescaling, so every channel's pointer must then lead to the same full row.
void StoredToPixels(const TiffFrameLayout& layout, const ChannelRows& rows, uint32_t first, uint32_t count,
                    uint8_t* out, uint32_t outPixel) {
  const unsigned bits = layout.bitsPerSample;
  const unsigned samples = layout.samplesPerPixel;
  if (layout.road == TiffRoad::Copy) {
    if (!layout.planar) {
      const uint64_t pixelBits = uint64_t{bits} * samples;
      CopyBits(rows[0], first * pixelBits, out, outPixel * pixelBits, count * pixelBits, layout.whiteIsZero);
      return;
    }
    // Planes are interleaved here in whole bytes, with rows already in the format's channel order.
    const size_t sampleBytes = bits / 8;
    uint8_t* to = out + size_t{outPixel} * sampleBytes * layout.channels;
    for (uint32_t x = first; x < first + count; ++x) {
      for (unsigned c = 0; c < layout.channels; ++c, to += sampleBytes) {
        std::memcpy(to, rows[c] + size_t{x} * sampleBytes, sampleBytes);
      }
    }
    return;
  }

  const TiffPixelLayout* target = FindTiffLayout(layout.format);
  // Without a known target format, out is left untouched.
  if (!target) return;
  const unsigned outBits = target->bitsPerSample;
  const bool outFloat = target->sampleFormat == SAMPLEFORMAT_IEEEFP;
  const bool inFloat = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
  const bool inSigned = layout.sampleFormat == SAMPLEFORMAT_INT;
  const uint64_t inMax = inFloat ? 1 : (uint64_t{1} << bits) - 1;  // integers have at most 32 bits
  // Integers scale to v * outMax / inMax, rounded to nearest: 12-bit 2048 becomes 32776 in 16
  // bits, where truncation would give 32775. A 32-bit v times a 16-bit outMax, doubled, stays
  // below 2^49.
  const uint64_t outMax = (uint64_t{1} << outBits) - 1;
  // Channels from this index on are alpha, which WhiteIsZero must not invert.
  const unsigned colorChannels = target->ColorSamples();
  uint64_t outBit = uint64_t{outPixel} * layout.channels * outBits;
  for (uint32_t x = first; x < first + count; ++x) {
    for (unsigned c = 0; c < layout.channels; ++c) {
      // A plane holds one sample per pixel, so sourceSample matters only for interleaved rows.
      const uint64_t index = layout.planar ? x : uint64_t{x} * samples + layout.sourceSample[c];
      const bool invert = layout.whiteIsZero && c < colorChannels;
      uint8_t* to = out + outBit / 8;
      outBit += outBits;
      if (outFloat) {
        // The division is done in double because a float cannot hold every 32-bit integer exactly.
        float v = inFloat ? StoredFloat(rows[c], index, bits)
                          : static_cast<float>(static_cast<double>(StoredInt(rows[c], index, bits)) /
                                               static_cast<double>(inMax));
        if (invert) v = 1.0f - v;
        if (outBits == 16) {
          const uint16_t h = FloatToHalf(v);
          std::memcpy(to, &h, 2);
        } else {
          std::memcpy(to, &v, 4);
        }
      } else {
        // The frame layout refuses 0 bits a sample, so neither the shift nor inMax is out of range.
        uint64_t v = StoredInt(rows[c], index, bits);
        // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
        if (inSigned) v ^= uint64_t{1} << (bits - 1);  // two's complement to offset binary keeps the order
        // Follows the sign flip, so v already lies in 0 to inMax and the subtraction cannot wrap.
        if (invert) v = inMax - v;
        // NOLINTNEXTLINE(clang-analyzer-core.DivideZero)
        const uint64_t scaled = (v * outMax * 2 + inMax) / (2 * inMax);
        if (outBits < 8) {
          // Sub-byte gray, from most significant bit down, as CopyBits places bits.
          const uint8_t sample = static_cast<uint8_t>(scaled << (8 - outBits));
          // outBit has already advanced past this sample, hence the subtraction. The sample is
          // left-aligned in its byte (a 4-bit 5 is 0x50), so it is read from bit 0.
          CopyBits(&sample, 0, out, outBit - outBits, outBits, false);
        } else if (outBits == 8) {
          *to = static_cast<uint8_t>(scaled);
        } else {
          const uint16_t w = static_cast<uint16_t>(scaled);
          std::memcpy(to, &w, 2);
        }
      }
    }
  }
}

}  // namespace vexmora::tiff
