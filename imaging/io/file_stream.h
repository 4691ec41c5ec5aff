// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The safe file stream: a file read in place, or written to a temporary file
// in the target's folder that Commit moves over it.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

// The code for the errno of a failed file call.
HRESULT HresultFromErrno(int error);

// A failed, abandoned or killed write leaves the target as it was and no
// temporary behind.
class FileStream final : public ComObject<IStream> {
 public:
  ~FileStream() override;

  HRESULT OpenForReading(const std::string& path);
  HRESULT OpenForReplacing(const std::string& path);

  // The descriptor of a file opened for reading, or -1.
  int ReadDescriptor() const { return writing_ ? -1 : fd_; }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
  HRESULT SetSize(ULONGLONG size) override;
  HRESULT GetSize(ULONGLONG* size) override;
  // Makes the written bytes durable, then moves them over the target in one
  // step; under a DeferredCommits scope that is done on its thread, and
  // this answers S_OK once the file was handed over.
  HRESULT Commit(DWORD flags) override;

 private:
  int fd_ = -1;
  bool writing_ = false;
  bool committed_ = false;
  std::string target_;
  std::string temporary_;   // a named temporary, until Commit moved it over the target
  uint64_t unflushed_ = 0;  // bytes written since the disk was last asked to take them
};

}  // namespace vexmora
