// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxl/jxl_common.h"

#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstdlib>

#include "imaging/pixels/limits.h"

namespace vexmora::jxl {
namespace {

// Holds what the code around libjxl shares: a bounded allocator, the choice of thread count, and
// the mapping between ColorMeaning and libjxl's colour encoding. A pixel count goes through
// CoresForPixels to a lease, through ThreadsOnCores to a number, and from there to a
// ParallelRunner.
constexpr uint64_t kParallelPixels = 512 * 512;

void* BoundedAlloc(void*, size_t size) {
  // The limit is read afresh and holds for each request alone, not for the sum of what is
  // allocated.
  return size > GetImageLimits().maxMemory ? nullptr : std::malloc(size);
}

void BoundedFree(void*, void* address) { std::free(address); }

bool IsD65(const JxlColorEncoding& e) { return e.white_point == JXL_WHITE_POINT_D65; }

}  // namespace

const JxlMemoryManager* BoundedMemory() {
  static const JxlMemoryManager manager{nullptr, BoundedAlloc, BoundedFree};
  return &manager;
}

CoreLease CoresForPixels(uint64_t pixels) {
  // 512 x 512 = 262144 pixels is the smallest count that asks the budget for cores.
  return pixels < kParallelPixels ? CoreLease() : CoreLease(CoreBudget::Process(), UsableCores());
}

// Three leased cores give 4 threads; none gives 0, for which ParallelRunner creates no runner.
unsigned ThreadsOnCores(const CoreLease& cores) { return cores.count() > 0 ? cores.count() + 1 : 0; }

ParallelRunner::ParallelRunner(unsigned threads) {
  // With no threads, or no library, runner_ stays null; function() then returns null, and libjxl
  // works on the calling thread.
  if (threads > 0 && LoadJxlLibrary())
    runner_ = Jxl().JxlThreadParallelRunnerCreate(BoundedMemory(), threads);
}

ParallelRunner::~ParallelRunner() {
  if (runner_) Jxl().JxlThreadParallelRunnerDestroy(runner_);
}

JxlParallelRunner ParallelRunner::function() const {
  return runner_ ? Jxl().JxlThreadParallelRunner : nullptr;
}

std::optional<ColorMeaning> MeaningOfEncoding(const JxlColorEncoding& e) {
  const bool gray = e.color_space == JXL_COLOR_SPACE_GRAY;
  // Only gray or RGB with a D65 white can be expressed; anything else gives nullopt.
  if ((!gray && e.color_space != JXL_COLOR_SPACE_RGB) || !IsD65(e)) return std::nullopt;
  // Gray light has no primaries: BT.709's white is its white.
  Primaries primaries;
  if (gray || e.primaries == JXL_PRIMARIES_SRGB) {
    primaries = Primaries::Bt709;
  } else if (e.primaries == JXL_PRIMARIES_2100) {
    primaries = Primaries::Bt2020;
  } else {
    return std::nullopt;
  }
  switch (e.transfer_function) {
    case JXL_TRANSFER_FUNCTION_PQ:
      return ColorMeaning{Transfer::Pq, primaries, Referral::Display};
    case JXL_TRANSFER_FUNCTION_LINEAR:
      return ColorMeaning{Transfer::Linear, primaries, Referral::Display};
    case JXL_TRANSFER_FUNCTION_SRGB:
      // The sRGB curve is accepted with BT.709 primaries alone; with BT.2100's it has no meaning
      // here.
      if (primaries == Primaries::Bt709) return kSrgbMeaning;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

JxlColorEncoding EncodingOfMeaning(const ColorMeaning& meaning) {
  JxlColorEncoding e{};
  // Starts as colour, not gray, so a meaning that came from a gray encoding turns into RGB.
  // Transfers other than Pq and Linear keep the sRGB curve set here.
  Jxl().JxlColorEncodingSetToSRGB(&e, JXL_FALSE);
  e.primaries = meaning.primaries == Primaries::Bt2020 ? JXL_PRIMARIES_2100 : JXL_PRIMARIES_SRGB;
  if (meaning.transfer == Transfer::Pq) e.transfer_function = JXL_TRANSFER_FUNCTION_PQ;
  if (meaning.transfer == Transfer::Linear) e.transfer_function = JXL_TRANSFER_FUNCTION_LINEAR;
  e.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return e;
}

}  // namespace vexmora::jxl
