// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Streams over memory: a growable one that makes every codec testable
// without files, and one over a caller's fixed buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

class MemoryStream final : public ComObject<IStream> {
 public:
  static ComPtr<MemoryStream> Create(std::vector<uint8_t> initial = {});

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
  HRESULT SetSize(ULONGLONG size) override;
  HRESULT GetSize(ULONGLONG* size) override;
  HRESULT Commit(DWORD flags) override;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool committed() const { return committed_; }

 private:
  explicit MemoryStream(std::vector<uint8_t> initial) : bytes_(std::move(initial)) {}
  template <class T, class... A>
  friend ComPtr<T> MakeCom(A&&...);

  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
  bool committed_ = false;
};

// The caller's buffer, read and written in place, never grown.
class BufferStream final : public ComObject<IStream> {
 public:
  BufferStream(BYTE* data, DWORD size) : data_(data), size_(size) {}

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
  HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
  HRESULT GetSize(ULONGLONG* size) override;
  HRESULT Commit(DWORD) override { return S_OK; }

 private:
  BYTE* data_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace vexmora
