// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The factory's IWICStream (a shell over a file, memory or another stream)
// and the whole-buffer reads, writes and seeks every codec uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/com/interfaces.h"

namespace vexmora {

HRESULT CreateWicStream(IWICStream** stream);

// The descriptor of a stream opened on a file for reading, or -1.
int StreamFileDescriptor(IStream* stream);

// Reads exactly size bytes, or fails with WINCODEC_ERR_STREAMREAD.
HRESULT ReadExact(IStream* stream, void* buffer, ULONG size);
HRESULT WriteAll(IStream* stream, const void* buffer, size_t size);
HRESULT SeekTo(IStream* stream, ULONGLONG position);
// Where a seek of move from origin lands, for a stream at position holding
// size bytes; E_INVALIDARG before the start.
HRESULT ResolveSeek(uint64_t position, uint64_t size, LONGLONG move, DWORD origin, uint64_t* result);
// The stream's length in bytes; the position is left where it was.
HRESULT StreamSize(IStream* stream, uint64_t* size);

}  // namespace vexmora
