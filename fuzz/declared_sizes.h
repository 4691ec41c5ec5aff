// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Whether the sizes a file states for its pieces of pixel data (chunks,
// strips, tiles) hold, as the format's own library reads them apart from
// our decoder. A decode that gave every pixel of such a file has taken
// missing or stale bytes for pixels: the harness reports it. Each format
// that states sizes has its own check (declared_sizes_<codec>.cpp); the
// others state none (declared_sizes_none.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmora::fuzz {

bool DeclaredSizesHold(const uint8_t* data, size_t size);

}  // namespace vexmora::fuzz
