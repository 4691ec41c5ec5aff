// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Our stream as a C library reads and writes it through its callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora {

// Reads and writes at a position of its own, so that a restarted decode or
// another reader of the same stream does not move it, and keeps the first
// failure of the stream: the libraries pass on at most that something
// failed, and libjxr, when it writes, not even that. A codec asks failure()
// after every library call that reads or writes.
class LibraryStream {
 public:
  LibraryStream() = default;
  // Positions count from base, a position in stream; the caller keeps the stream alive.
  LibraryStream(IStream* stream, ULONGLONG base) : stream_(stream), base_(base) {}

  // Up to size bytes into buffer, fewer only at the end of the stream;
  // false when the stream failed.
  bool Read(void* buffer, size_t size, size_t* got);
  // Exactly size bytes; an early end fails as WINCODEC_ERR_STREAMREAD.
  bool ReadExact(void* buffer, size_t size);
  bool Write(const void* buffer, size_t size);
  // As IStream::Seek, from base; a position before base is refused, and is
  // the library's fault, not the stream's.
  bool Seek(int64_t move, DWORD origin, uint64_t* position = nullptr);
  // The bytes from base to the stream's end.
  bool Size(uint64_t* size);
  bool AtEnd();

  uint64_t position() const { return position_; }
  void MoveTo(uint64_t position) { position_ = position; }

  // S_OK until the stream failed.
  HRESULT failure() const { return failure_; }
  // The stream's failure if there was one, otherwise the library's own.
  HRESULT FailureOr(HRESULT library) const { return FAILED(failure_) ? failure_ : library; }

 private:
  bool Keep(HRESULT hr);

  IStream* stream_ = nullptr;
  ULONGLONG base_ = 0;
  uint64_t position_ = 0;
  HRESULT failure_ = S_OK;
};

}  // namespace vexmora
