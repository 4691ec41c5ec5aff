// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   The core library's API (openexr.h): https://openexr.com/en/latest/API.html

#include "imaging/codecs/exr/exr_core.h"

#include <algorithm>

#include "imaging/io/stream.h"

namespace vexmora::exr {
namespace {

// Feeds the OpenEXR core library from a CoreIo through callbacks. CoreReader::Open registers them
// with the CoreIo as user data, and the library then asks CoreRead for bytes at offsets counted
// from the image's start. A failed seek or read leaves its HRESULT in the CoreIo, where FailureOr
// finds it after the library has returned its own error code.
int64_t CoreRead(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                 exr_stream_error_func_ptr_t) {
  CoreIo* io = static_cast<CoreIo*>(user);
  if (offset >= io->size) return 0;
  // Cut to what the image still holds and a ULONG can count: 64 bytes asked at offset 90 of 100
  // become 10.
  const uint64_t wanted = std::min<uint64_t>({size, io->size - offset, UINT32_MAX});
  ULONG got = 0;
  HRESULT hr = SeekTo(io->stream, io->start + offset);
  if (SUCCEEDED(hr)) hr = io->stream->Read(buffer, static_cast<ULONG>(wanted), &got);
  if (FAILED(hr)) {
    io->failure = hr;
    return -1;
  }
  return got;
}

int64_t CoreSize(exr_const_context_t, void* user) {
  return static_cast<int64_t>(static_cast<CoreIo*>(user)->size);
}

// Failure codes say what went wrong; the library's messages are not kept.
void CoreQuiet(exr_const_context_t, exr_result_t, const char*) {}

}  // namespace

CoreReader::~CoreReader() {
  if (context_) exr_finish(&context_);
}

HRESULT CoreReader::Open() {
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.error_handler_fn = CoreQuiet;
  init.user_data = io_;
  init.read_fn = CoreRead;
  init.size_fn = CoreSize;
  init.flags = EXR_CONTEXT_FLAG_STRICT_HEADER;
  const exr_result_t result = exr_start_read(&context_, "stream", &init);
  if (result == EXR_ERR_SUCCESS) return S_OK;
  if (result == EXR_ERR_OUT_OF_MEMORY) return E_OUTOFMEMORY;
  return FailureOr(WINCODEC_ERR_BADHEADER);
}

}  // namespace vexmora::exr
