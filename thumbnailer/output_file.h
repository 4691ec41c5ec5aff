// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The thumbnail's bytes written into the output file itself: hosts such as
// tumbler create the file and read it back through the handle they opened,
// so a new file renamed over the name would go unseen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/com/com.h"

namespace vexmora::thumbnail {

// path opened (created where missing, a link there replaced by a new
// file), truncated, given bytes and synced. When a step fails a file that
// was there is left empty, one made here removed: never a partial image.
HRESULT WriteIntoFile(const std::string& path, const std::vector<uint8_t>& bytes);

// An existing file at path cut to nothing, so a failed thumbnail leaves no
// image that looks valid; no file is created, no link followed.
void EmptyExistingFile(const std::string& path);

}  // namespace vexmora::thumbnail
