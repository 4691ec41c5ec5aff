// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/shared_library.h"

namespace vexmora {

// RTLD_LOCAL: the library's symbols serve only the codec that asked.
void* OpenSharedLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

}  // namespace vexmora
