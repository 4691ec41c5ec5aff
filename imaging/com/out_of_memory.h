// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The guard at the seams where the bases call a codec: no exception
// crosses an interface, and an allocation that fails inside a codec is
// E_OUTOFMEMORY, whichever container or vector it was.
#pragma once

#include <new>

#include "imaging/com/com.h"

namespace vexmora {

// Runs body, a failed allocation inside it answering E_OUTOFMEMORY.
template <class Body>
HRESULT OrOutOfMemory(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vexmora
