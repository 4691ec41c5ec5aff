// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/copy_rect.h"

#include <cstdint>
#include <cstring>

namespace vexmora {

HRESULT CheckCopyRect(const WICRect* rect, UINT width, UINT height, UINT bitsPerPixel, UINT stride,
                      UINT bufferSize, const BYTE* buffer, WICRect* resolved) {
  WICRect r{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  if (rect) {
    if (rect->X < 0 || rect->Y < 0 || rect->Width < 0 || rect->Height < 0) return E_INVALIDARG;
    // 64-bit sums: X + Width must not wrap around.
    if (static_cast<int64_t>(rect->X) + rect->Width > static_cast<int64_t>(width) ||
        static_cast<int64_t>(rect->Y) + rect->Height > static_cast<int64_t>(height)) {
      return E_INVALIDARG;
    }
    r = *rect;
  }
  if (resolved) *resolved = r;
  if (r.Width == 0 || r.Height == 0) return S_OK;
  if (!buffer) return E_POINTER;
  const uint64_t rowBytes = (static_cast<uint64_t>(r.Width) * bitsPerPixel + 7) / 8;
  if (stride < rowBytes) return E_INVALIDARG;
  const uint64_t needed = static_cast<uint64_t>(stride) * (static_cast<uint64_t>(r.Height) - 1) + rowBytes;
  if (bufferSize < needed) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  return S_OK;
}

void CopyRectFromImage(const BYTE* image, UINT imageStride, UINT bitsPerPixel, const WICRect& rect,
                       UINT stride, BYTE* buffer) {
  const uint64_t firstBit = static_cast<uint64_t>(rect.X) * bitsPerPixel;
  const uint64_t rowBits = static_cast<uint64_t>(rect.Width) * bitsPerPixel;
  const size_t rowBytes = static_cast<size_t>((rowBits + 7) / 8);
  const unsigned shift = static_cast<unsigned>(firstBit % 8);
  for (INT y = 0; y < rect.Height; ++y) {
    const BYTE* from = image + static_cast<size_t>(rect.Y + y) * imageStride + firstBit / 8;
    BYTE* to = buffer + static_cast<size_t>(y) * stride;
    if (shift == 0) {
      std::memcpy(to, from, rowBytes);
      continue;
    }
    // Pixels are packed from the most significant bit; the last source byte
    // may lie past the row's end, so it is read only when the row needs it.
    const size_t sourceBytes = static_cast<size_t>((shift + rowBits + 7) / 8);
    for (size_t i = 0; i < rowBytes; ++i) {
      const unsigned next = i + 1 < sourceBytes ? from[i + 1] : 0;
      to[i] = static_cast<BYTE>((from[i] << shift) | (next >> (8 - shift)));
    }
  }
}

}  // namespace vexmora
