// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 Annex A container, parsed in this process;
// the pixels decoded by libjxr as the helper decodes them.

// The HD Photo decode in one process, as fast as the library allows: the
// container read and checked as the converter reads it before it hands a
// file to the helper, then the helper's own band decoder (a crash here is
// one the helper would have contained; the helper stays the boundary in
// the product). Every stored row from the top, in the helper's bands, at
// full size and at a reduction, for images within the fuzz limits.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz/decode_all_frames.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_container.h"
#include "imaging/codecs/jxr/jxr_memory_stream.h"
#include "imaging/io/memory_stream.h"

namespace {

using namespace vexmora;

constexpr uint32_t kHelperBandRows = 16;

void DecodeStoredRows(const uint8_t* data, size_t size, uint32_t scale) {
  jxr::MemoryByteStream input;
  if (!input.Write(data, size) || !input.SetPosition(0)) return;
  std::unique_ptr<jxr::BandDecoder> decoder;
  if (jxr::BandDecoder::Open(&input, scale, &decoder) != jxr::kLibSuccess) return;
  const uint32_t rowBytes = decoder->rowBytes();
  if (rowBytes == 0 || uint64_t{decoder->width()} * decoder->height() > fuzz::kFuzzLimits.maxPixels) return;
  std::vector<uint8_t> band(size_t{rowBytes} * kHelperBandRows);
  for (uint32_t y = 0; y < decoder->height(); y += kHelperBandRows) {
    const uint32_t rows = std::min(kHelperBandRows, decoder->height() - y);
    if (decoder->DecodeBand(y, rows, band.data(), rowBytes) != jxr::kLibSuccess) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseFuzzLimits();
  if (!LooksLikeJxr(data, size)) return 0;
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  jxr::JxrContainer container;
  // What the converter refuses never reaches the helper.
  if (!stream || FAILED(jxr::ReadJxrContainer(stream.get(), &container)) ||
      FAILED(CheckImageSize(container.storedWidth, container.storedHeight)) ||
      uint64_t{container.storedWidth} * container.storedHeight > fuzz::kFuzzLimits.maxPixels) {
    return 0;
  }
  DecodeStoredRows(data, size, 1);
  DecodeStoredRows(data, size, 4);
  return 0;
}
