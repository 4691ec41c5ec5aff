// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// OpenEXR: the header's attribute list (name, type name, size, value), walked
// by our own code the way the C++ library reads it, before that library sees
// it. The library allocates an attribute of unknown type (and a preview) at
// the size the file claims before it reads a byte of it, and reads a channel
// list by its content, whatever size the file states: a list one byte longer
// than stated shifts everything after it, so that garbage is read as the next
// attribute's claim.
#pragma once

#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora::exr {

// S_OK when every attribute of every part's header lies inside the file's
// size bytes from start and is as long as its type reads, else
// WINCODEC_ERR_BADHEADER (or the stream's failure).
HRESULT CheckAttributeSizes(IStream* stream, uint64_t start, uint64_t size);

}  // namespace vexmora::exr
