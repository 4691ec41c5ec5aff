// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the JPEG XL decoder and encoder share: libjxl's memory bounded by our
// budget, its thread runner on the cores the budget lends, and the colour
// encodings that map to our colour meanings.
//
// References:
//   libjxl 0.7 API (decode.h, encode.h, color_encoding.h): https://libjxl.readthedocs.io/
#pragma once

#include <jxl/color_encoding.h>
#include <jxl/memory_manager.h>
#include <jxl/parallel_runner.h>

#include <cstdint>
#include <optional>

#include "imaging/codecs/jxl/jxl_library.h"
#include "imaging/com/hdr_frame_adapter.h"
#include "imaging/com/interfaces.h"
#include "imaging/concurrency/core_budget.h"

namespace vexmora::jxl {

// A memory manager that refuses any single allocation beyond the memory
// budget, so a file's stated size cannot make libjxl ask for more.
const JxlMemoryManager* BoundedMemory();

// The cores of the process budget an image of this many pixels borrows for
// libjxl's threads: none when the image is too small for threads to pay
// (starting them costs more than a few of libjxl's 256 x 256 groups take).
CoreLease CoresForPixels(uint64_t pixels);

// The threads libjxl runs beside a calling thread that waits for them on
// these cores: one more than their count (the caller lends its own), or
// none when there are none.
unsigned ThreadsOnCores(const CoreLease& cores);

// libjxl's thread runner of this many threads; none (the calling thread
// alone) for 0.
class ParallelRunner {
 public:
  explicit ParallelRunner(unsigned threads);
  ~ParallelRunner();
  ParallelRunner(const ParallelRunner&) = delete;
  ParallelRunner& operator=(const ParallelRunner&) = delete;

  JxlParallelRunner function() const;
  void* opaque() const { return runner_; }

 private:
  void* runner_ = nullptr;
};

// The meaning of samples in this encoding, or nothing when our meanings do
// not name it (then an ICC profile says what the samples are).
std::optional<ColorMeaning> MeaningOfEncoding(const JxlColorEncoding& encoding);

// The encoding that states meaning (an HDR one: PQ or linear light).
JxlColorEncoding EncodingOfMeaning(const ColorMeaning& meaning);

}  // namespace vexmora::jxl
