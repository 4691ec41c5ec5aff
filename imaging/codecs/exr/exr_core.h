// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The OpenEXR library's core (C) layer reading our stream: it parses a
// header and walks chunks without exceptions and with positions of its
// own, so it can check what the C++ layer is about to read.
//
// References:
//   The core library's API (openexr.h): https://openexr.com/en/latest/API.html
#pragma once

#include <openexr.h>

#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora::exr {

// The image's bytes: size of them from start in stream, and the stream's
// first failure.
struct CoreIo {
  IStream* stream;
  uint64_t start;
  uint64_t size;
  HRESULT failure = S_OK;
};

// A core reading context over io (which must outlive it), closed on every path.
class CoreReader {
 public:
  explicit CoreReader(CoreIo* io) : io_(io) {}
  ~CoreReader();
  CoreReader(const CoreReader&) = delete;
  CoreReader& operator=(const CoreReader&) = delete;

  // Reads the header strictly: every attribute of a known type has that
  // type's size, so the C++ layer, which reads by type, sees the same header.
  HRESULT Open();
  exr_const_context_t context() const { return context_; }
  // The stream's failure if it had one, else otherwise.
  HRESULT FailureOr(HRESULT otherwise) const { return FAILED(io_->failure) ? io_->failure : otherwise; }

 private:
  CoreIo* io_;
  exr_context_t context_ = nullptr;
};

}  // namespace vexmora::exr
