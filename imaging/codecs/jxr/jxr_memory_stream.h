// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Bytes libjxr writes to memory and reads back: rate control's trials and
// the tile rows encoded side by side.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/codecs/jxr/jxr_common.h"

namespace vexmora::jxr {

class MemoryByteStream final : public ByteStream {
 public:
  // libjxr does not look at every write's result, so a failed one stays.
  bool failed() const { return failed_; }

  // libjxr reads its bitstream in whole packets, past the end of the last
  // one: what there is must arrive even when the read falls short.
  bool Read(void* buffer, size_t size) override {
    const size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const size_t count = std::min(size, available);
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count == size;
  }
  bool Write(const void* buffer, size_t size) override {
    try {
      if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
    } catch (const std::exception&) {
      failed_ = true;
      return false;
    }
    std::memcpy(bytes_.data() + position_, buffer, size);
    position_ += size;
    return true;
  }
  bool SetPosition(size_t position) override {
    position_ = position;
    return true;
  }
  bool GetPosition(size_t* position) override {
    *position = position_;
    return true;
  }
  bool AtEnd() override { return position_ >= bytes_.size(); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace vexmora::jxr
