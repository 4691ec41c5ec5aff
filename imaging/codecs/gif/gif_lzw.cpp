// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990), appendix F

#include "imaging/codecs/gif/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace vexmora::gif {

// Suffix and first index of the roots are filled in here once per image; Reset leaves them alone,
// so they survive clear codes.
HRESULT LzwDecoder::Start(int minimumCodeSize, NextBlock next) {
  // Bilevel images are coded with 2-bit roots; some writers say 1.
  if (minimumCodeSize < 1 || minimumCodeSize > 11) return WINCODEC_ERR_BADIMAGE;
  next_ = std::move(next);
  block_ = nullptr;
  blockLeft_ = 0;
  ended_ = false;
  bits_ = 0;
  bitCount_ = 0;
  minimumCodeSize_ = minimumCodeSize;
  clear_ = 1 << minimumCodeSize;
  // Roots beyond 255 (code sizes above 8) index no colour table.
  for (int i = 0; i < clear_; ++i) {
    suffix_[i] = first_[i] = static_cast<BYTE>(std::min(i, 255));
  }
  Reset();
  decoded_ = 0;
  stackSize_ = 0;
  return S_OK;
}

// Moving nextCode_ back is enough to empty the table, since Read refuses codes above it. A minimum
// code size of 8 gives clear 256, end 257, first free code 258 and 9-bit codes.
void LzwDecoder::Reset() {
  codeSize_ = minimumCodeSize_ + 1;
  nextCode_ = clear_ + 2;
  previous_ = -1;
}

// Codes are packed low bit first and may straddle bytes and sub-blocks. Any result of next_ other
// than S_OK is passed on, which Read takes as the end of data unless it is a failure.
HRESULT LzwDecoder::NextCode(int* code) {
  while (bitCount_ < codeSize_) {
    if (blockLeft_ == 0) {
      const BYTE* data = nullptr;
      size_t size = 0;
      if (HRESULT hr = next_(&data, &size); hr != S_OK) return hr;
      block_ = data;
      blockLeft_ = size;
      continue;
    }
    bits_ |= uint32_t{*block_++} << bitCount_;
    --blockLeft_;
    bitCount_ += 8;
  }
  *code = static_cast<int>(bits_ & ((1u << codeSize_) - 1));
  bits_ >>= codeSize_;
  bitCount_ -= codeSize_;
  return S_OK;
}

// Indices left on the stack carry over to the next call, so a string may span two reads.
HRESULT LzwDecoder::Read(BYTE* indices, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (stackSize_ > 0) {
      indices[done++] = stack_[--stackSize_];
      ++decoded_;
      continue;
    }
    if (ended_) break;
    int code = 0;
    const HRESULT hr = NextCode(&code);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || code == clear_ + 1) {
      ended_ = true;
      continue;
    }
    if (code == clear_) {
      Reset();
      continue;
    }
    int string = code;
    // The first code after a reset must be a root and adds no entry, having no predecessor.
    if (previous_ < 0) {
      if (code >= clear_) return WINCODEC_ERR_BADIMAGE;
    } else if (code > nextCode_ || (code == nextCode_ && nextCode_ >= kMaxCodes)) {
      return WINCODEC_ERR_BADIMAGE;
    } else {
      // A full table stays as it is until a clear code.
      if (nextCode_ < kMaxCodes) {
        prefix_[nextCode_] = static_cast<uint16_t>(previous_);
        first_[nextCode_] = first_[previous_];
        // A code equal to nextCode_ names the entry being made: after the string 5 7 it stands for
        // 5 7 5.
        suffix_[nextCode_] = code == nextCode_ ? first_[previous_] : first_[code];
        ++nextCode_;
        // With 9-bit codes, filling entry 511 makes the next code 10 bits wide.
        if (nextCode_ == 1 << codeSize_ && codeSize_ < 12) ++codeSize_;
      }
    }
    if (string >= clear_ && string < clear_ + 2) return WINCODEC_ERR_BADIMAGE;
    // Prefixes lead from the last index to the first, so popping the stack restores their order.
    while (string >= clear_ + 2) {
      if (stackSize_ >= kMaxCodes) return WINCODEC_ERR_BADIMAGE;
      stack_[stackSize_++] = suffix_[string];
      string = prefix_[string];
    }
    stack_[stackSize_++] = static_cast<BYTE>(string);
    previous_ = code;
  }
  if (done < count) std::memset(indices + done, 0, count - done);
  return S_OK;
}

}  // namespace vexmora::gif
