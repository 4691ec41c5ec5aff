// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 | ISO/IEC 29199-2 (codestream and the
// TIFF-like container of its Annex A); jxrlib's glue API (JXRGlue.h).

// A plain C++ face of libjxr for the rest of the codec. libjxr's headers
// define Windows types, min/max and a GUID of their own, so they are
// included only behind this header, in jxr_common.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/jxr/rate/jxr_quality.h"

namespace vexmora::jxr {

// A pixel-format GUID in its in-memory layout.
using FormatId = std::array<uint8_t, 16>;

// libjxr's result codes: 0 success, negative failure (WMP_err...).
using LibError = long;
inline constexpr LibError kLibSuccess = 0;
inline constexpr LibError kLibFail = -1;
inline constexpr LibError kLibOutOfMemory = -101;
inline constexpr LibError kLibFileIo = -102;
inline constexpr LibError kLibUnsupportedFormat = -106;

// Bytes libjxr reads or writes; positions are relative to where the
// container starts.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual bool Read(void* buffer, size_t size) = 0;  // all size bytes, or false
  virtual bool Write(const void* buffer, size_t size) = 0;
  virtual bool SetPosition(size_t position) = 0;
  virtual bool GetPosition(size_t* position) = 0;
  virtual bool AtEnd() = 0;
};

// Reads and writes a descriptor with pread/pwrite at its own position, so a
// descriptor shared with another process keeps its file offset. The errno of
// its first failed call stays, since libjxr does not look at every result.
// libjxr reads in pieces of a few bytes to a few KiB: they come from a
// window read ahead, so a small file is read with one call.
class DescriptorStream final : public ByteStream {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) {}
  int error() const { return error_; }
  bool Read(void* buffer, size_t size) override;
  bool Write(const void* buffer, size_t size) override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) override;
  bool AtEnd() override;

 private:
  bool Fail(int error);
  bool ReadAt(uint8_t* out, size_t size, size_t position, size_t* got);

  int fd_;
  size_t position_ = 0;
  int error_ = 0;
  std::vector<uint8_t> ahead_;  // the bytes from aheadStart_ on
  size_t aheadStart_ = 0;
};

// An anonymous read-write temporary file, or -1.
int CreateTemporaryFile();

// What libjxr's own pixel-format table says of a format; false when it
// does not know it.
struct LibFormat {
  uint32_t bitsPerPixel = 0;
  bool hasAlpha = false;
  SampleDepth depth = SampleDepth::Byte;
};
bool LookUpFormat(const FormatId& format, LibFormat* info);

// libjxr's overlap filter: across the 4x4 blocks, or also across the
// macroblocks' lowpass (two levels), which smooth images code smaller.
enum class Overlap : uint8_t { One, Two };

// What the container holds besides the image: each IFD laid out from
// offset 0, little-endian, as libjxr copies it into place; the descriptive
// tags as text, by TIFF tag.
struct ContainerMetadata {
  std::vector<uint8_t> exifIfd;
  std::vector<uint8_t> gpsIfd;
  std::vector<uint8_t> xmp;
  std::vector<uint8_t> iptc;
  std::vector<std::pair<uint16_t, std::string>> descriptive;
  std::vector<std::pair<uint16_t, uint16_t>> ratings;  // Rating, RatingPercent

  bool empty() const {
    return exifIfd.empty() && gpsIfd.empty() && xmp.empty() && iptc.empty() && descriptive.empty() &&
           ratings.empty();
  }
};

struct EncodeSettings {
  FormatId format{};
  uint32_t width = 0;
  uint32_t height = 0;
  float dpiX = 96.0f;
  float dpiY = 96.0f;
  std::vector<uint8_t> iccProfile;
  uint8_t orientation = 0;  // libjxr ORIENTATION
  bool lossless = true;
  Quantizers quantizers{};                       // when not lossless
  ChromaSampling chroma = ChromaSampling::Full;  // when lossy and RGB
  Overlap overlap = Overlap::One;                // when lossy
  // The heights of the tile rows in macroblock rows, top to bottom, so a
  // reader can start at any of them; empty keeps the image one tile.
  std::vector<uint32_t> tileRowHeights;
  ContainerMetadata metadata;
};

// An encode that takes bands of rows (every band but the last a multiple
// of 16 rows), then End.
class RowEncoder {
 public:
  virtual ~RowEncoder() = default;
  virtual LibError WriteBand(uint8_t* rows, uint32_t lineCount, uint32_t stride, bool last) = 0;
  virtual LibError End() = 0;
};

// One banded libjxr encode. Alpha goes to a planar alpha image, which
// libjxr writes to alphaScratch while the bands arrive and appends at End.
class BandEncoder final : public RowEncoder {
 public:
  ~BandEncoder() override;
  static LibError Begin(const EncodeSettings& settings, ByteStream* output, ByteStream* alphaScratch,
                        std::unique_ptr<BandEncoder>* encoder);
  LibError WriteBand(uint8_t* rows, uint32_t lineCount, uint32_t stride, bool last) override;
  LibError End() override;
  // After End: the bytes of the coded image, without container and alpha.
  uint64_t imageBytes() const;

 private:
  struct State;
  explicit BandEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The reductions libjxr decodes: none, or each side 1/2, 1/4, 1/8 or 1/16
// (rounded up), from fewer bands the more it reduces.
constexpr bool IsDecodeScale(uint32_t scale) {
  return scale == 1 || scale == 2 || scale == 4 || scale == 8 || scale == 16;
}

// One top-down decode of the stored image (orientation not applied), one
// 16-row band after the other, at one of the decode scales. A region of rows
// (scale 1 only) is decoded through libjxr's region of interest, from the
// tile row it lies in; its rows count from the region's top.
struct RowRegion {
  uint32_t top = 0;
  uint32_t rows = 0;  // 0: the whole image
};
class BandDecoder {
 public:
  ~BandDecoder();
  static LibError Open(ByteStream* input, uint32_t scale, std::unique_ptr<BandDecoder>* decoder,
                       const RowRegion& region = {});
  uint32_t width() const;
  uint32_t height() const;
  uint32_t rowBytes() const;
  uint32_t bitsPerPixel() const;
  // Rows [firstRow, firstRow + lineCount) into buffer; firstRow must be the
  // next undecoded row and a multiple of 16.
  LibError DecodeBand(uint32_t firstRow, uint32_t lineCount, uint8_t* buffer, uint32_t stride);

 private:
  struct State;
  explicit BandDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vexmora::jxr
