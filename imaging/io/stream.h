// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Streams: the factory's IWICStream (file, memory or wrapped stream) and a
// growable memory stream that makes every codec testable without files.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateWicStream(IWICStream** stream);

// The descriptor of a stream opened on a file for reading, or -1.
int StreamFileDescriptor(IStream* stream);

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

// Reads exactly size bytes, or fails with WINCODEC_ERR_STREAMREAD.
HRESULT ReadExact(IStream* stream, void* buffer, ULONG size);
HRESULT WriteAll(IStream* stream, const void* buffer, size_t size);
HRESULT SeekTo(IStream* stream, ULONGLONG position);

}  // namespace vexmora
