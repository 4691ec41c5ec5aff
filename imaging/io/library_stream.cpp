// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/library_stream.h"

#include <algorithm>

#include "imaging/io/stream.h"

namespace vexmora {

// Adapts an IStream to calls that answer true or false and count positions from base_. Read and
// Write first seek the stream to base_ + position_, because others may have moved it, and advance
// position_ by what was transferred; Seek only computes a new position_. Stream results pass
// through Keep, which remembers the first failure and tells the caller whether to go on.
bool LibraryStream::Keep(HRESULT hr) {
  if (FAILED(hr) && SUCCEEDED(failure_)) failure_ = hr;
  return SUCCEEDED(hr);
}

bool LibraryStream::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!stream_) return Keep(E_UNEXPECTED);
  if (!Keep(SeekTo(stream_, base_ + position_))) return false;
  auto* to = static_cast<BYTE*>(buffer);
  while (*got < size) {
    // ULONG may be narrower than size_t, so a 3 GiB request goes out as three reads of 1 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size - *got, 1u << 30));
    ULONG read = 0;
    if (!Keep(stream_->Read(to + *got, chunk, &read))) return false;
    *got += read;
    position_ += read;
    if (read < chunk) break;  // the end of the stream
  }
  return true;
}

bool LibraryStream::ReadExact(void* buffer, size_t size) {
  size_t got = 0;
  if (!Read(buffer, size, &got)) return false;
  return got == size || Keep(WINCODEC_ERR_STREAMREAD);
}

bool LibraryStream::Write(const void* buffer, size_t size) {
  if (!stream_) return Keep(E_UNEXPECTED);
  if (!Keep(SeekTo(stream_, base_ + position_)) || !Keep(WriteAll(stream_, buffer, size))) return false;
  position_ += size;
  return true;
}

bool LibraryStream::Seek(int64_t move, DWORD origin, uint64_t* position) {
  uint64_t size = 0;
  if (origin == STREAM_SEEK_END && !Size(&size)) return false;
  uint64_t target = 0;
  // Bypasses Keep, so a refused target leaves both failure_ and position_ unchanged.
  if (FAILED(ResolveSeek(position_, size, move, origin, &target))) return false;
  position_ = target;
  if (position) *position = position_;
  return true;
}

bool LibraryStream::Size(uint64_t* size) {
  ULONGLONG total = 0;
  if (!stream_) return Keep(E_UNEXPECTED);
  if (!Keep(stream_->GetSize(&total))) return false;
  *size = total > base_ ? total - base_ : 0;
  return true;
}

bool LibraryStream::AtEnd() {
  uint64_t size = 0;
  // A size that cannot be read counts as the end, which stops a caller looping until then.
  return !Size(&size) || position_ >= size;
}

}  // namespace vexmora
