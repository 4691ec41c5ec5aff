// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): jxrlib's banded encode (JXRGlueJxr.c) and its
// bitstream writer (strenc.c, strcodec.c).

#include "imaging/codecs/jxr/jxr_abandon.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/codecs/jxr/jxr_common.h"

// As shipped; the build defines __ANSI__ and DISABLE_PERF_MEASUREMENT as
// Debian's libjxr build does.
#include <JXRGlue.h>
#undef min
#undef max

namespace vexmora::jxr {
namespace {

// Takes every byte, and reads back zeros where libjxr copies its planar
// alpha from the scratch stream into the output.
class DiscardStream final : public ByteStream {
 public:
  explicit DiscardStream(size_t position) : position_(position) {}
  bool Read(void* buffer, size_t size) override {
    std::memset(buffer, 0, size);
    position_ += size;
    return true;
  }
  bool Write(const void*, size_t size) override {
    position_ += size;
    return true;
  }
  bool SetPosition(size_t position) override {
    position_ = position;
    return true;
  }
  bool GetPosition(size_t* position) override {
    *position = position_;
    return true;
  }
  bool AtEnd() override { return true; }

 private:
  size_t position_;
};

// Points a wrapper at a sink that starts where its stream stood, so the
// offsets libjxr computes stay as they were.
void Redirect(WMPStream* wrapper, std::vector<DiscardStream>* sinks) {
  if (!wrapper) return;
  size_t position = 0;
  static_cast<ByteStream*>(wrapper->state.pvObj)->GetPosition(&position);
  wrapper->state.pvObj = &sinks->emplace_back(position);
}

}  // namespace

bool FinishAbandonedEncode(PKImageEncode* encoder, uint32_t rowsOwed, uint32_t rowBytes) {
  std::vector<DiscardStream> sinks;
  sinks.reserve(2);  // the wrappers hold pointers into it
  Redirect(encoder->pStream, &sinks);
  Redirect(encoder->WMP.pPATempFile, &sinks);
  // An alpha plane whose codec never began has nothing to end.
  if (!encoder->WMP.ctxSC_Alpha) encoder->WMP.bHasAlpha = FALSE;

  constexpr uint32_t kBandRows = 16;
  std::vector<uint8_t> zeros(size_t{rowBytes} * std::min(rowsOwed, kBandRows));
  bool fed = true;
  for (uint32_t left = rowsOwed; left > 0 && fed;) {
    const uint32_t lines = std::min(left, kBandRows);
    left -= lines;
    fed = !Failed(encoder->WritePixelsBanded(encoder, lines, zeros.data(), rowBytes, left == 0));
  }
  // Ending an encode short of rows would abort inside libjxr.
  return fed && !Failed(encoder->WritePixelsBandedEnd(encoder));
}

}  // namespace vexmora::jxr
