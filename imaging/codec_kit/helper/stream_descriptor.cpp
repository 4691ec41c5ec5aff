// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/helper/stream_descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "imaging/io/stream.h"

namespace vexmora {

// Turns a stream into a descriptor by duplicating the file descriptor behind it or, failing that,
// by copying its bytes from position 0 into a memory file. The copy loop moves the stream's own
// position, and *fd receives the copy only once all of it is written.
HRESULT StreamDescriptor(IStream* stream, int* fd) {
  if (const int own = StreamFileDescriptor(stream); own >= 0) {
    *fd = fcntl(own, F_DUPFD_CLOEXEC, 10);
    return *fd >= 0 ? S_OK : HresultFromWin32(ERROR_READ_FAULT);
  }
  const int copy = memfd_create("vexmora-input", MFD_CLOEXEC);
  if (copy < 0) return E_OUTOFMEMORY;
  HRESULT hr = SeekTo(stream, 0);
  std::vector<uint8_t> chunk(1 << 16);
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
    if (FAILED(hr) || got == 0) break;
    // A write may take fewer bytes than asked: if 40000 of 65536 go in, the next pass writes the
    // other 25536.
    for (size_t done = 0; done < got && SUCCEEDED(hr);) {
      const ssize_t put = write(copy, chunk.data() + done, got - done);
      if (put <= 0)
        hr = HresultFromWin32(ERROR_WRITE_FAULT);
      else
        done += static_cast<size_t>(put);
    }
  }
  if (FAILED(hr)) {
    close(copy);
    return hr;
  }
  *fd = copy;
  return S_OK;
}

}  // namespace vexmora
