// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: libtiff 4.5 (TIFFWriteRawStrip, TIFFWriteEncodedStrip); GDAL's
// GTiff driver (strips compressed in worker threads, written in order).

#include "imaging/codecs/tiff/tiff_strip_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "imaging/concurrency/core_budget.h"
#include "imaging/concurrency/thread_pool.h"

namespace vexmora::tiff {
namespace {

// The most samples held by strips waiting to be packed or written.
constexpr size_t kBytesInFlight = size_t{64} << 20;

}  // namespace

TiffStripWriter::TiffStripWriter(TiffHandle* handle, const TiffStripPacking& packing, bool libtiffEncodes,
                                 uint32_t rowsPerStrip, uint32_t height)
    : handle_(handle),
      packing_(packing),
      libtiffEncodes_(libtiffEncodes),
      rowsPerStrip_(std::max<uint32_t>(rowsPerStrip, 1)),
      height_(height),
      // Two strips a core keep every core busy while the oldest is written;
      // strips of very wide rows are fewer, within kBytesInFlight.
      maxInFlight_(std::clamp<size_t>(kBytesInFlight / (size_t{packing.rowBytes} * rowsPerStrip_ + 1), 1,
                                      2 * size_t{CoreBudget::Process().Cores()})) {}

TiffStripWriter::~TiffStripWriter() {
  for (InFlight& strip : inFlight_) strip.done.wait();
}

HRESULT TiffStripWriter::WriteRows(const BYTE* rows, UINT count, UINT stride) {
  const size_t rowBytes = packing_.rowBytes;
  for (UINT i = 0; i < count; ++i) {
    if (!filling_) {
      filling_ = std::make_shared<Strip>();
      filling_->samples.reserve(rowBytes * std::min(rowsPerStrip_, height_ - rowsDispatched_));
    }
    const BYTE* row = rows + size_t{stride} * i;
    filling_->samples.insert(filling_->samples.end(), row, row + rowBytes);
    ++rowsFilled_;
    if (rowsFilled_ == rowsPerStrip_ || rowsDispatched_ + rowsFilled_ == height_) {
      if (HRESULT hr = Dispatch(); FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT TiffStripWriter::Finish() {
  if (filling_ || rowsDispatched_ != height_) return WINCODEC_ERR_WRONGSTATE;
  return WriteReady(/*wait=*/true);
}

HRESULT TiffStripWriter::Dispatch() {
  std::shared_ptr<Strip> strip = std::move(filling_);
  rowsDispatched_ += rowsFilled_;
  rowsFilled_ = 0;
  if (libtiffEncodes_) return WriteStrip(*strip);
  // A strip stored as it is has nothing worth a thread: it goes out at once.
  if (!packing_.deflate) {
    strip->result = PackTiffStrip(packing_, &strip->samples, &strip->packed);
    return WriteStrip(*strip);
  }

  auto task = std::make_shared<std::packaged_task<void()>>([strip, packing = packing_] {
    strip->result = PackTiffStrip(packing, &strip->samples, &strip->packed);
  });
  std::future<void> done = task->get_future();
  const std::function<void()> job = [task] { (*task)(); };
  // With no core free, this thread packs the strip itself.
  if (!RunOnSpareCore(job)) job();
  inFlight_.push_back({std::move(strip), std::move(done)});
  return WriteReady(/*wait=*/false);
}

// Writes the packed strips at the front, in order; with wait, every strip
// (at the end) or as many as bring the strips in flight within the bound.
HRESULT TiffStripWriter::WriteReady(bool wait) {
  while (!inFlight_.empty()) {
    InFlight& front = inFlight_.front();
    const bool mustWait = wait || inFlight_.size() > maxInFlight_;
    if (!mustWait && front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
    front.done.wait();
    const HRESULT hr = WriteStrip(*front.strip);
    inFlight_.pop_front();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT TiffStripWriter::WriteStrip(Strip& strip) {
  TIFF* tif = handle_->tif();
  const uint32_t index = nextStrip_++;
  if (libtiffEncodes_) {
    // libtiff's predictor works in place on the strip it is given.
    if (TIFFWriteEncodedStrip(tif, index, strip.samples.data(), static_cast<tmsize_t>(strip.samples.size())) <
        0)
      return handle_->Failure(WINCODEC_ERR_STREAMWRITE);
    return S_OK;
  }
  if (FAILED(strip.result)) return strip.result;
  std::vector<uint8_t>& bytes = packing_.deflate ? strip.packed : strip.samples;
  if (TIFFWriteRawStrip(tif, index, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0)
    return handle_->Failure(WINCODEC_ERR_STREAMWRITE);
  return S_OK;
}

}  // namespace vexmora::tiff
