// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// libjxl's and its thread runner's functions that the codec calls, resolved
// when it is first used (imaging/codec_kit/shared_library.h says why), and
// owners of its decoder and encoder.
#pragma once

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>

namespace vexmora::jxl {

#define VEXMORA_JXL_FUNCTIONS(X)                                                                       \
  X(JxlColorEncodingSetToLinearSRGB)                                                                   \
  X(JxlColorEncodingSetToSRGB)                                                                         \
  X(JxlDecoderCloseInput) X(JxlDecoderCreate) X(JxlDecoderDestroy) X(JxlDecoderGetBasicInfo)           \
      X(JxlDecoderGetBoxType) X(JxlDecoderGetColorAsEncodedProfile) X(JxlDecoderGetColorAsICCProfile)  \
          X(JxlDecoderGetICCProfileSize) X(JxlDecoderImageOutBufferSize) X(JxlDecoderProcessInput)     \
              X(JxlDecoderReleaseBoxBuffer) X(JxlDecoderSetBoxBuffer) X(JxlDecoderSetDecompressBoxes)  \
                  X(JxlDecoderSetImageOutBuffer) X(JxlDecoderSetInput) X(JxlDecoderSetKeepOrientation) \
                      X(JxlDecoderSetParallelRunner) X(JxlDecoderSetUnpremultiplyAlpha)                \
                          X(JxlDecoderSubscribeEvents) X(JxlEncoderAddBox) X(JxlEncoderAddImageFrame)  \
                              X(JxlEncoderCloseBoxes) X(JxlEncoderCloseInput) X(JxlEncoderCreate)      \
                                  X(JxlEncoderDestroy) X(JxlEncoderFrameSettingsCreate)                \
                                      X(JxlEncoderFrameSettingsSetOption) X(JxlEncoderGetError)        \
                                          X(JxlEncoderInitBasicInfo) X(JxlEncoderProcessOutput)        \
                                              X(JxlEncoderSetBasicInfo) X(JxlEncoderSetColorEncoding)  \
                                                  X(JxlEncoderSetFrameDistance)                        \
                                                      X(JxlEncoderSetFrameLossless)                    \
                                                          X(JxlEncoderSetICCProfile)                   \
                                                              X(JxlEncoderSetParallelRunner)           \
                                                                  X(JxlEncoderUseBoxes)
#define VEXMORA_JXL_THREADS_FUNCTIONS(X) \
  X(JxlThreadParallelRunner) X(JxlThreadParallelRunnerCreate) X(JxlThreadParallelRunnerDestroy)

struct JxlLibrary {
#define VEXMORA_JXL_POINTER(name) decltype(&::name) name = nullptr;
  VEXMORA_JXL_FUNCTIONS(VEXMORA_JXL_POINTER)
  VEXMORA_JXL_THREADS_FUNCTIONS(VEXMORA_JXL_POINTER)
#undef VEXMORA_JXL_POINTER
};

// Both libraries, loaded on the first call; false when they cannot be (the
// codec is then missing, as a component that is not installed).
bool LoadJxlLibrary();
// After LoadJxlLibrary answered true.
const JxlLibrary& Jxl();

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { Jxl().JxlDecoderDestroy(decoder); }
};
struct EncoderDeleter {
  void operator()(JxlEncoder* encoder) const { Jxl().JxlEncoderDestroy(encoder); }
};
using DecoderPtr = std::unique_ptr<JxlDecoder, DecoderDeleter>;
using EncoderPtr = std::unique_ptr<JxlEncoder, EncoderDeleter>;

}  // namespace vexmora::jxl
