// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxl/jxl_library.h"

#include "imaging/codec_kit/shared_library.h"

namespace vexmora::jxl {
namespace {

// Written by Resolve alone, then handed out read-only through Jxl().
JxlLibrary library;

bool Resolve() {
  void* jxl = OpenSharedLibrary(VEXMORA_LIBJXL_SONAME);
  void* threads = OpenSharedLibrary(VEXMORA_LIBJXL_THREADS_SONAME);
  if (!jxl || !threads) return false;
  bool all = true;
// The lookup stands left of &&, so one missing name does not stop the later ones from being looked
// up.
#define VEXMORA_JXL_RESOLVE(name) all = ResolveSymbol(jxl, #name, &library.name) && all;
  VEXMORA_JXL_FUNCTIONS(VEXMORA_JXL_RESOLVE)
#undef VEXMORA_JXL_RESOLVE
#define VEXMORA_JXL_RESOLVE(name) all = ResolveSymbol(threads, #name, &library.name) && all;
  VEXMORA_JXL_THREADS_FUNCTIONS(VEXMORA_JXL_RESOLVE)
#undef VEXMORA_JXL_RESOLVE
  return all;
}

}  // namespace

bool LoadJxlLibrary() {
  // Concurrent first callers wait for the one Resolve; a failure is kept too, never retried.
  static const bool loaded = Resolve();
  return loaded;
}

const JxlLibrary& Jxl() {
  // The result is dropped here, so callers check LoadJxlLibrary first, as CreateJxlEncoder does.
  LoadJxlLibrary();
  return library;
}

}  // namespace vexmora::jxl
