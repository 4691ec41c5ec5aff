// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): the helper reads the container itself, through a
// descriptor (the file's own, or an anonymous copy of a memory stream).

#include "imaging/codecs/jxr/helper/jxr_band_reader.h"

#include <unistd.h>

#include <algorithm>

#include "imaging/codec_kit/helper/stream_descriptor.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {

JxrBandReader::JxrBandReader(ComPtr<IStream> stream, const JxrImageShape& shape)
    : stream_(std::move(stream)), shape_(shape) {
  if (const PixelFormatInfo* info = FindPixelFormat(shape.format)) {
    bitsPerPixel_ = info->bitsPerPixel;
    rowBytes_ = RowBytes(*info, shape.width);
  }
}

JxrBandReader::~JxrBandReader() {
  jobs_.clear();
  if (inputFd_ >= 0) close(inputFd_);
}

HRESULT JxrBandReader::CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) {
  if (rowBytes_ == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const UINT end = static_cast<UINT>(rect.Y + rect.Height);
  for (UINT y = static_cast<UINT>(rect.Y); y < end;) {
    if (HRESULT hr = BringIntoBand(y); FAILED(hr)) {
      jobs_.clear();
      bandRows_ = 0;
      return hr;
    }
    const UINT rows = std::min(end, bandFirst_ + bandRows_) - y;
    const WICRect part{rect.X, static_cast<INT>(y - bandFirst_), rect.Width, static_cast<INT>(rows)};
    CopyRectFromImage(band_.data(), rowBytes_, bitsPerPixel_, part, stride,
                      buffer + size_t{y - static_cast<UINT>(rect.Y)} * stride);
    y += rows;
  }
  return S_OK;
}

// Pieces for half the cores free now, one a helper; the other half is left
// to whatever takes the rows (the TIFF encoder packs its strips on them).
// Cutting a file of one tile row costs work, which pays only where helpers
// run ahead of the one being read.
void JxrBandReader::Plan() {
  BandPlanLimits limits;
  if (shape_.scale == 1 && StreamsTopDown(shape_.orientation)) {
    CoreBudget& budget = CoreBudget::Process();
    limits.helpers = std::max(1u, (CoreLease(budget, budget.Cores()).count() + 1) / 2);
  }
  limits.minPiecePixels = GetJxrHelperSettings().minPiecePixels;
  limits.maxPieceBytes =
      std::min<uint64_t>(limits.maxPieceBytes, GetImageLimits().maxMemory / limits.helpers);
  pieces_ = PlanBandPieces(shape_.width, shape_.height, rowBytes_, shape_.tileRowStarts, limits);
  maxJobs_ = limits.helpers;
}

size_t JxrBandReader::PieceOf(UINT y) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), y,
                                      [](UINT row, const BandPiece& piece) { return row < piece.top; });
  return static_cast<size_t>(after - pieces_.begin()) - 1;
}

HRESULT JxrBandReader::StartJob(size_t piece, CoreLease core, bool ahead) {
  const bool whole = pieces_.size() == 1;
  const JxrDecodeRequest request{inputFd_,
                                 shape_.orientation,
                                 shape_.scale,
                                 shape_.width,
                                 whole ? shape_.height : pieces_[piece].rows,
                                 rowBytes_,
                                 !whole,
                                 whole ? 0 : pieces_[piece].top,
                                 ahead};
  std::unique_ptr<JxrDecodeProcess> process;
  if (HRESULT hr = JxrDecodeProcess::Start(request, &process, std::move(core)); FAILED(hr)) return hr;
  jobs_.push_back({piece, std::move(process)});
  return S_OK;
}

// Helpers for the next pieces, each on a core of its own.
void JxrBandReader::StartJobsAhead() {
  while (!jobs_.empty() && jobs_.size() < maxJobs_ && jobs_.back().piece + 1 < pieces_.size()) {
    CoreLease core(CoreBudget::Process(), 1);
    if (core.count() == 0 || FAILED(StartJob(jobs_.back().piece + 1, std::move(core), true))) return;
  }
}

HRESULT JxrBandReader::BringIntoBand(UINT y) {
  if (bandRows_ > 0 && y >= bandFirst_ && y < bandFirst_ + bandRows_) return S_OK;
  if (inputFd_ < 0) {
    if (HRESULT hr = StreamDescriptor(stream_.get(), &inputFd_); FAILED(hr)) return hr;
  }
  if (pieces_.empty()) Plan();
  const size_t piece = PieceOf(y);
  // Pieces above are done with; a row above the band held starts its piece again.
  while (!jobs_.empty() && jobs_.front().piece < piece) {
    jobs_.pop_front();
    if (!jobs_.empty()) jobs_.front().process->Attend();
  }
  if (!jobs_.empty() && (jobs_.front().piece != piece || (bandRows_ > 0 && y < bandFirst_))) jobs_.clear();
  if (jobs_.empty()) {
    bandRows_ = 0;
    // Read from the start, this piece streams as it is decoded.
    if (HRESULT hr = StartJob(piece, {}, false); FAILED(hr)) return hr;
  }
  StartJobsAhead();
  const UINT top = pieces_.size() == 1 ? 0 : pieces_[piece].top;
  while (bandRows_ == 0 || bandFirst_ < top || y >= bandFirst_ + bandRows_) {
    UINT first = 0;
    const HRESULT hr = jobs_.front().process->NextBand(&band_, &first, &bandRows_);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return WINCODEC_ERR_BADSTREAMDATA;
    bandFirst_ = top + first;
  }
  return S_OK;
}

}  // namespace vexmora::jxr
