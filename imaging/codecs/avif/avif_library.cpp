// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/avif/avif_library.h"

#include "imaging/codec_kit/shared_library.h"

namespace vexmora::avif {
namespace {

// One process-wide table of libavif's functions, filled by name on the first LoadAvifLibrary call,
// whose outcome, failure included, is kept.
AvifLibrary library;

bool Resolve() {
  void* handle = OpenSharedLibrary(VEXMORA_LIBAVIF_SONAME);
  if (!handle) return false;
  bool all = true;
// The lookup stands left of && so that one missing symbol does not skip the rest.
#define VEXMORA_AVIF_RESOLVE(name) all = ResolveSymbol(handle, #name, &library.name) && all;
  VEXMORA_AVIF_FUNCTIONS(VEXMORA_AVIF_RESOLVE)
#undef VEXMORA_AVIF_RESOLVE
  return all;
}

}  // namespace

bool LoadAvifLibrary() {
  static const bool loaded = Resolve();
  return loaded;
}

const AvifLibrary& Avif() { return library; }

}  // namespace vexmora::avif
