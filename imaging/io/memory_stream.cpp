// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "imaging/io/stream.h"

namespace vexmora {
namespace {

// Copies what lies between position and size; S_FALSE when that was less than asked.
HRESULT ReadFromMemory(const uint8_t* data, uint64_t size, uint64_t& position, void* buffer, ULONG count,
                       ULONG* read) {
  if (!buffer && count) return E_POINTER;
  // Seek may leave the position past the end; the comparison keeps the unsigned subtraction from
  // wrapping. With size 10, position 8 and count 5, two bytes are copied, the position becomes 10
  // and the answer is S_FALSE.
  const uint64_t available = position < size ? size - position : 0;
  const ULONG n = static_cast<ULONG>(std::min<uint64_t>(available, count));
  if (n) std::memcpy(buffer, data + position, n);
  position += n;
  if (read) *read = n;
  return n == count ? S_OK : S_FALSE;
}

}  // namespace

ComPtr<MemoryStream> MemoryStream::Create(std::vector<uint8_t> initial) {
  return MakeCom<MemoryStream>(std::move(initial));
}

HRESULT MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  return ReadFromMemory(bytes_.data(), bytes_.size(), position_, buffer, size, read);
}

HRESULT MemoryStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size) return E_POINTER;
  // Tested by subtraction, since adding first could wrap and make end look small.
  if (position_ > std::numeric_limits<size_t>::max() - size) return E_OUTOFMEMORY;
  const size_t end = static_cast<size_t>(position_) + size;
  try {
    // Writing past the end fills the gap with zeros: with 4 bytes held and position 10, writing 3
    // bytes gives 13, of which bytes 4 to 9 are zero.
    if (end > bytes_.size()) bytes_.resize(end);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  if (size) std::memcpy(bytes_.data() + position_, buffer, size);
  position_ = end;
  if (written) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  uint64_t target = 0;
  if (HRESULT hr = ResolveSeek(position_, bytes_.size(), move, origin, &target); FAILED(hr)) return hr;
  position_ = target;
  if (newPosition) *newPosition = target;
  return S_OK;
}

HRESULT MemoryStream::SetSize(ULONGLONG size) {
  if (size > std::numeric_limits<size_t>::max()) return E_OUTOFMEMORY;
  try {
    // position_ stays where it was. After shrinking below it, a read gets nothing, and a write
    // fills the gap again.
    bytes_.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MemoryStream::GetSize(ULONGLONG* size) {
  if (!size) return E_POINTER;
  *size = bytes_.size();
  return S_OK;
}

HRESULT MemoryStream::Commit(DWORD) {
  // Only notes that the call happened; written bytes show in bytes() without it.
  committed_ = true;
  return S_OK;
}

HRESULT BufferStream::Read(void* buffer, ULONG size, ULONG* read) {
  return ReadFromMemory(data_, size_, position_, buffer, size, read);
}

HRESULT BufferStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size) return E_POINTER;
  // All or nothing: with size 10 and position 8, writing 3 bytes fails and changes neither buffer
  // nor position. The first test keeps size_ - position_ from wrapping.
  if (position_ > size_ || size > size_ - position_) return WINCODEC_ERR_STREAMWRITE;
  if (size) std::memcpy(data_ + position_, buffer, size);
  position_ += size;
  if (written) *written = size;
  return S_OK;
}

HRESULT BufferStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  uint64_t target = 0;
  if (HRESULT hr = ResolveSeek(position_, size_, move, origin, &target); FAILED(hr)) return hr;
  // May lie beyond size_; reads there give no bytes and writes are refused.
  position_ = target;
  if (newPosition) *newPosition = target;
  return S_OK;
}

HRESULT BufferStream::GetSize(ULONGLONG* size) {
  if (!size) return E_POINTER;
  *size = size_;
  return S_OK;
}

}  // namespace vexmora
