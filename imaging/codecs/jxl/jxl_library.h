// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// libjxl's and its thread runner's functions that this process calls for
// encoding, resolved when first used (imaging/codec_kit/shared_library.h
// says why), and the owner of its encoder. Files are read in the decode
// helper, which links libjxl itself.
#pragma once

#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>

namespace vexmora::jxl {

#define VEXMORA_JXL_FUNCTIONS(X)      \
  X(JxlColorEncodingSetToLinearSRGB)  \
  X(JxlColorEncodingSetToSRGB)        \
  X(JxlEncoderAddBox)                 \
  X(JxlEncoderAddImageFrame)          \
  X(JxlEncoderCloseBoxes)             \
  X(JxlEncoderCloseInput)             \
  X(JxlEncoderCreate)                 \
  X(JxlEncoderDestroy)                \
  X(JxlEncoderFrameSettingsCreate)    \
  X(JxlEncoderFrameSettingsSetOption) \
  X(JxlEncoderGetError)               \
  X(JxlEncoderInitBasicInfo)          \
  X(JxlEncoderProcessOutput)          \
  X(JxlEncoderSetBasicInfo)           \
  X(JxlEncoderSetColorEncoding)       \
  X(JxlEncoderSetFrameDistance)       \
  X(JxlEncoderSetFrameLossless)       \
  X(JxlEncoderSetICCProfile)          \
  X(JxlEncoderSetParallelRunner)      \
  X(JxlEncoderUseBoxes)
#define VEXMORA_JXL_THREADS_FUNCTIONS(X) \
  X(JxlThreadParallelRunner)             \
  X(JxlThreadParallelRunnerCreate)       \
  X(JxlThreadParallelRunnerDestroy)

struct JxlLibrary {
#define VEXMORA_JXL_POINTER(name) decltype(&::name) name = nullptr;
  VEXMORA_JXL_FUNCTIONS(VEXMORA_JXL_POINTER)
  VEXMORA_JXL_THREADS_FUNCTIONS(VEXMORA_JXL_POINTER)
#undef VEXMORA_JXL_POINTER
};

// Both libraries, loaded on the first call; false when they cannot be (the
// encoder is then missing, as a component that is not installed).
bool LoadJxlLibrary();
// The functions, loading them first if need be; callable only where
// LoadJxlLibrary answers true (after the encoder's factory did, or in a
// program that links libjxl).
const JxlLibrary& Jxl();

struct EncoderDeleter {
  void operator()(JxlEncoder* encoder) const { Jxl().JxlEncoderDestroy(encoder); }
};
using EncoderPtr = std::unique_ptr<JxlEncoder, EncoderDeleter>;

}  // namespace vexmora::jxl
