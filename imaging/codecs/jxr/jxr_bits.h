// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8 (headers are bit fields, most
// significant bit first, padded to whole bytes).

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexmora::jxr {

// Reads bit fields; past the end reads as zero, which the caller catches by
// asking Overran() once it has read what it needs.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Take(unsigned bits) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i, ++position_) {
      const size_t byte = position_ / 8;
      const uint32_t bit = byte < size_ ? (data_[byte] >> (7 - position_ % 8)) & 1u : 0u;
      value = (value << 1) | bit;
    }
    return value;
  }
  void AlignToByte() { position_ = (position_ + 7) / 8 * 8; }
  size_t BytesRead() const { return (position_ + 7) / 8; }
  bool Overran() const { return position_ > size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Appends bit fields to bytes, the last byte padded with zeros.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used_ % 8 == 0) bytes_->push_back(0);
      if ((value >> i) & 1u) bytes_->back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
  }
  void AlignToByte() { used_ = (used_ + 7) / 8 * 8; }

 private:
  std::vector<uint8_t>* bytes_;
  size_t used_ = 0;
};

}  // namespace vexmora::jxr
