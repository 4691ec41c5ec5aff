// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// GIF's variable-length LZW, decoded from the image's data sub-blocks.
// Ours rather than giflib's line reader: giflib refuses a stream whose
// encoder filled the code table and went on without a clear code, which
// the format allows (the table then stays as it is) and viewers read.
//
// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990), appendix F
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "imaging/com/interfaces.h"

namespace vexmora::gif {

class LzwDecoder {
 public:
  // The next data sub-block: its bytes and size, or false after the last.
  using NextBlock = std::function<HRESULT(const BYTE** data, size_t* size)>;

  // WINCODEC_ERR_BADIMAGE for a minimum code size the format does not allow.
  HRESULT Start(int minimumCodeSize, NextBlock next);
  // The next count indices. Once the data ends (an end code, or no more
  // blocks) the rest are 0 and *decoded stops counting.
  HRESULT Read(BYTE* indices, size_t count);
  // Indices decoded from data so far.
  uint64_t decoded() const { return decoded_; }

 private:
  HRESULT NextCode(int* code);
  void Reset();

  static constexpr int kMaxCodes = 4096;
  NextBlock next_;
  const BYTE* block_ = nullptr;
  size_t blockLeft_ = 0;
  bool ended_ = false;
  uint32_t bits_ = 0;
  int bitCount_ = 0;
  int minimumCodeSize_ = 0;
  int clear_ = 0;
  int codeSize_ = 0;
  int nextCode_ = 0;
  int previous_ = -1;
  std::array<uint16_t, kMaxCodes> prefix_{};
  std::array<BYTE, kMaxCodes> suffix_{};
  std::array<BYTE, kMaxCodes> first_{};  // each code's first index
  std::array<BYTE, kMaxCodes + 1> stack_{};
  int stackSize_ = 0;
  uint64_t decoded_ = 0;
};

}  // namespace vexmora::gif
