// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The decoder fuzz target, built once per row of the codec table (the row
// whose extension VEXMORA_FUZZ_CODEC names; fuzz/CMakeLists.txt has a line
// per codec): the row's sniff, then its decoder as the converter runs it,
// every frame where the container holds several. Then what a crash alone
// would miss: a decode that held more than the memory budget allows, and
// one that gave every pixel of a file whose stated sizes do not hold.
#include <cstdio>
#include <cstdlib>

#include "fuzz/declared_sizes.h"
#include "fuzz/decode_all_frames.h"
#include "fuzz/peak_memory.h"
#include "imaging/codec_registry.h"

namespace {

using namespace vexmora;

// Enough pages to reach what follows a first; few enough that a chain of
// tiny pages stays within the time limit.
constexpr UINT kMostFrames = 32;
// What a decoder may hold besides the budget: the bands it is asked for
// and reads into, the input it reads from, and the library's own state
// (fuzz/CMakeLists.txt says how much, a codec at a time).
constexpr uint64_t kLibraryState = uint64_t{VEXMORA_FUZZ_LIBRARY_STATE_MIB} << 20;

[[noreturn]] void Finding(const char* what, uint64_t bytes = 0) {
  std::fprintf(stderr, "finding: %s (%llu bytes)\n", what, static_cast<unsigned long long>(bytes));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CodecEntry* const codec = FindCodecByExtension(VEXMORA_FUZZ_CODEC);
  if (!codec) Finding("no codec of this extension in the codec table");
  if (!codec->matches(data, std::min(size, kSniffBytes))) return 0;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(codec->createDecoder(decoder.put()))) return 0;
  fuzz::PeakMemory::Start();
  const fuzz::DecodeOutcome outcome = fuzz::DecodeAllFrames(decoder.get(), data, size, kMostFrames);
  const uint64_t allowed =
      fuzz::kFuzzLimits.maxMemory + 4 * outcome.largestBand + 4 * uint64_t{size} + kLibraryState;
  if (fuzz::PeakMemory::kCounted && fuzz::PeakMemory::Peak() > allowed) {
    Finding("the decode held more than the memory budget allows", fuzz::PeakMemory::Peak());
  }
  if (outcome.whole && !fuzz::DeclaredSizesHold(data, size)) {
    Finding("every pixel decoded though the sizes the file states do not hold");
  }
  return 0;
}
