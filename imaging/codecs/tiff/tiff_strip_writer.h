// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A directory's strips, gathered from rows as they arrive, packed on the
// cores the process has free and written in order with raw strip writes,
// the way GDAL's multi-threaded TIFF writer works. A bounded number of
// strips is in flight, so memory stays at a few bands; as every strip is
// packed alone, the file's bytes are the same whatever the number of cores.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "imaging/codecs/tiff/tiff_common.h"
#include "imaging/codecs/tiff/tiff_strip_packer.h"

namespace vexmora::tiff {

class TiffStripWriter {
 public:
  // packing says how strips are stored; when libtiff must encode them
  // itself (LZW, PackBits), they are handed to it in order on this thread.
  TiffStripWriter(TiffHandle* handle, const TiffStripPacking& packing, bool libtiffEncodes,
                  uint32_t rowsPerStrip, uint32_t height);
  // Waits for the strips still being packed; what was not written is dropped.
  ~TiffStripWriter();
  TiffStripWriter(const TiffStripWriter&) = delete;
  TiffStripWriter& operator=(const TiffStripWriter&) = delete;

  HRESULT WriteRows(const BYTE* rows, UINT count, UINT stride);
  // After the last row: writes every strip still in flight.
  HRESULT Finish();

 private:
  struct Strip {
    std::vector<uint8_t> samples;
    std::vector<uint8_t> packed;
    HRESULT result = E_FAIL;
  };
  struct InFlight {
    std::shared_ptr<Strip> strip;
    std::future<void> done;
  };

  HRESULT Dispatch();
  HRESULT WriteReady(bool wait);
  HRESULT WriteStrip(Strip& strip);

  TiffHandle* handle_;
  TiffStripPacking packing_;
  bool libtiffEncodes_;
  uint32_t rowsPerStrip_;
  uint32_t height_;
  size_t maxInFlight_;
  std::shared_ptr<Strip> filling_;
  uint32_t rowsFilled_ = 0;
  uint32_t rowsDispatched_ = 0;
  uint32_t nextStrip_ = 0;
  std::deque<InFlight> inFlight_;
};

}  // namespace vexmora::tiff
