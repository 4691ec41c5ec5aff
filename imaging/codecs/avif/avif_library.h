// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// libavif's functions that the codec calls, resolved when it is first used
// (imaging/codec_kit/shared_library.h says why).
#pragma once

#include <avif/avif.h>

namespace vexmora::avif {

#define VEXMORA_AVIF_FUNCTIONS(X) \
  X(avifDecoderCreate)            \
  X(avifDecoderDestroy)           \
  X(avifDecoderSetIOMemory)       \
  X(avifDecoderParse)             \
  X(avifDecoderNextImage)         \
  X(avifEncoderCreate)            \
  X(avifEncoderDestroy)           \
  X(avifEncoderWrite)             \
  X(avifImageCreate)              \
  X(avifImageDestroy)             \
  X(avifImageRGBToYUV)            \
  X(avifImageYUVToRGB)            \
  X(avifImageSetProfileICC)       \
  X(avifImageSetMetadataExif)     \
  X(avifImageSetMetadataXMP)      \
  X(avifRGBImageSetDefaults)      \
  X(avifRWDataFree)

struct AvifLibrary {
#define VEXMORA_AVIF_POINTER(name) decltype(&::name) name = nullptr;
  VEXMORA_AVIF_FUNCTIONS(VEXMORA_AVIF_POINTER)
#undef VEXMORA_AVIF_POINTER
};

// libavif, loaded on the first call; false when it cannot be (the codec is
// then missing, as a component that is not installed).
bool LoadAvifLibrary();
// After LoadAvifLibrary answered true.
const AvifLibrary& Avif();

}  // namespace vexmora::avif
