// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A codec library opened when its codec is first used, not when the program
// starts: every program links every codec, and mapping the large ones (the
// AV1 encoders behind libavif, libjxl and its Highway run time) cost each
// run milliseconds and megabytes it spends on none of their formats.
#pragma once

#include <dlfcn.h>

namespace vexmora {

// The library of that soname, open for the rest of the process; null when it
// cannot be loaded.
void* OpenSharedLibrary(const char* soname);

// Sets *function to the library's symbol of that name; false when it has none.
template <typename Function>
bool ResolveSymbol(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

}  // namespace vexmora
