// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): the helper reads the container itself, through a
// descriptor (the file's own, or an anonymous copy of a memory stream).

#include "imaging/codecs/jxr/helper/jxr_band_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "imaging/codec_kit/helper/helper_spawn.h"
#include "imaging/codec_kit/helper/stream_descriptor.h"
#include "imaging/codecs/jxr/helper/jxr_decode_protocol.h"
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
  EndJobs();
  if (inputFd_ >= 0) close(inputFd_);
}

HRESULT JxrBandReader::CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) {
  if (rowBytes_ == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const UINT end = static_cast<UINT>(rect.Y + rect.Height);
  for (UINT y = static_cast<UINT>(rect.Y); y < end;) {
    if (HRESULT hr = BringIntoBand(y); FAILED(hr)) {
      EndJobs();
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

// Pieces for half the cores free now at most, one a helper; the other half
// is left to whatever takes the rows (the TIFF encoder packs its strips on
// them). Cutting a file of one tile row costs work, which pays only where
// helpers run ahead of the one being read.
void JxrBandReader::Plan() {
  BandPlanLimits limits;
  if (shape_.scale == 1 && StreamsTopDown(shape_.orientation)) {
    CoreBudget& budget = CoreBudget::Process();
    limits.helpers = std::max(1u, (CoreLease(budget, budget.Cores()).count() + 1) / 2);
  }
  const JxrHelperSettings settings = GetJxrHelperSettings();
  limits.minPiecePixels = settings.minPiecePixels;
  const uint64_t maxMemory = GetImageLimits().maxMemory;
  limits.maxPieceBytes = std::min<uint64_t>(limits.maxPieceBytes, maxMemory / limits.helpers);
  // The pieces ahead of the reader, their helpers and the rows that wait,
  // hold at most a quarter of the image (a decoder that holds the whole
  // image holds four times as much). A helper holds its channel, the program
  // and libjxr's state: 3.4 MB, and eight macroblock rows of coefficients.
  limits.aheadBytes = std::min(uint64_t{rowBytes_} * shape_.height, maxMemory) / 4;
  limits.helperBytes = kHelperChannelBytes + (7u << 19) + uint64_t{rowBytes_} * 128;
  BandPlan plan = PlanBandPieces(shape_.width, shape_.height, rowBytes_, shape_.tileRowStarts, limits);
  pieces_ = std::move(plan.pieces);
  maxJobs_ = plan.helpers;
  aheadBudget_ = plan.aheadBytes;
  patienceMs_ = settings.timeoutMs;
}

size_t JxrBandReader::PieceOf(UINT y) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), y,
                                      [](UINT row, const BandPiece& piece) { return row < piece.top; });
  return static_cast<size_t>(after - pieces_.begin()) - 1;
}

UINT JxrBandReader::PieceRows(size_t piece) const {
  return pieces_.size() == 1 ? shape_.height : pieces_[piece].rows;
}

HRESULT JxrBandReader::StartJob(size_t piece, CoreLease core) {
  const bool whole = pieces_.size() == 1;
  const JxrDecodeRequest request{
      inputFd_,         shape_.orientation, shape_.scale, shape_.width,
      PieceRows(piece), rowBytes_,          !whole,       whole ? 0 : pieces_[piece].top};
  std::unique_ptr<JxrDecodeProcess> process;
  if (HRESULT hr = JxrDecodeProcess::Start(request, &process, std::move(core)); FAILED(hr)) return hr;
  jobs_.push_back({piece, std::move(process), {}, 0, S_OK});
  return S_OK;
}

// Helpers for the next pieces, each on a core of its own.
void JxrBandReader::StartJobsAhead() {
  while (!jobs_.empty() && jobs_.size() < maxJobs_ && jobs_.back().piece + 1 < pieces_.size()) {
    CoreLease core(CoreBudget::Process(), 1);
    if (core.count() == 0 || FAILED(StartJob(jobs_.back().piece + 1, std::move(core)))) return;
  }
}

void JxrBandReader::EndJobs() {
  jobs_.clear();
  aheadBytes_ = 0;
}

void JxrBandReader::EndFrontJob() {
  for (const Band& band : jobs_.front().ahead) aheadBytes_ -= band.bytes.size();
  jobs_.pop_front();
  if (!jobs_.empty()) jobs_.front().process->Attend();
}

// The next band of the piece being read, into band_.
HRESULT JxrBandReader::NextBand(UINT* first) {
  Job& job = jobs_.front();
  if (!job.ahead.empty()) {
    Band& band = job.ahead.front();
    aheadBytes_ -= band.bytes.size();
    band_.swap(band.bytes);
    *first = band.first;
    bandRows_ = band.rows;
    job.ahead.pop_front();
    return S_OK;
  }
  if (FAILED(job.failed)) return job.failed;
  ReadAheadWhileWaiting();
  const HRESULT hr = job.process->NextBand(&band_, first, &bandRows_);
  if (hr == S_OK) job.rowsRead += bandRows_;
  return hr;
}

// Until the helper of the piece being read has rows to send, the bands of
// the pieces ahead come in as far as the budget goes, the nearest first:
// their helpers decode on meanwhile, where a full channel would stop them.
void JxrBandReader::ReadAheadWhileWaiting() {
  const uint64_t bandBytes = uint64_t{rowBytes_} * protocol::kBandRows;
  std::vector<pollfd> channels;
  std::vector<size_t> of;  // the job each channel after the first is
  if (jobs_.front().rowsRead >= PieceRows(jobs_.front().piece)) return;
  for (;;) {
    channels.assign(1, {jobs_.front().process->channel(), POLLIN, 0});
    of.clear();
    for (size_t i = 1; i < jobs_.size() && aheadBytes_ + bandBytes <= aheadBudget_; ++i) {
      const Job& job = jobs_[i];
      if (SUCCEEDED(job.failed) && job.rowsRead < PieceRows(job.piece)) {
        channels.push_back({job.process->channel(), POLLIN, 0});
        of.push_back(i);
      }
    }
    if (channels.size() == 1) return;
    // Nothing at all for as long as a helper may take: the front one's
    // watchdog decides.
    const int ready = poll(channels.data(), channels.size(), patienceMs_);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || channels[0].revents != 0) return;
    for (size_t c = 1; c < channels.size(); ++c) {
      if (channels[c].revents != 0) {
        ReadAhead(jobs_[of[c - 1]]);
        break;
      }
    }
  }
}

void JxrBandReader::ReadAhead(Job& job) {
  Band band;
  const HRESULT hr = job.process->NextBand(&band.bytes, &band.first, &band.rows);
  if (hr != S_OK) {
    job.failed = FAILED(hr) ? hr : WINCODEC_ERR_BADSTREAMDATA;
    return;
  }
  job.rowsRead += band.rows;
  aheadBytes_ += band.bytes.size();
  job.ahead.push_back(std::move(band));
}

HRESULT JxrBandReader::BringIntoBand(UINT y) {
  if (bandRows_ > 0 && y >= bandFirst_ && y < bandFirst_ + bandRows_) return S_OK;
  if (inputFd_ < 0) {
    if (HRESULT hr = StreamDescriptor(stream_.get(), &inputFd_); FAILED(hr)) return hr;
  }
  if (pieces_.empty()) Plan();
  const size_t piece = PieceOf(y);
  // Pieces above are done with; a row above the band held starts its piece again.
  while (!jobs_.empty() && jobs_.front().piece < piece) EndFrontJob();
  if (!jobs_.empty() && (jobs_.front().piece != piece || (bandRows_ > 0 && y < bandFirst_))) EndJobs();
  if (jobs_.empty()) {
    bandRows_ = 0;
    // Read from the start, this piece streams as it is decoded.
    if (HRESULT hr = StartJob(piece, {}); FAILED(hr)) return hr;
  }
  StartJobsAhead();
  const UINT top = pieces_.size() == 1 ? 0 : pieces_[piece].top;
  while (bandRows_ == 0 || bandFirst_ < top || y >= bandFirst_ + bandRows_) {
    UINT first = 0;
    const HRESULT hr = NextBand(&first);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return WINCODEC_ERR_BADSTREAMDATA;
    bandFirst_ = top + first;
  }
  return S_OK;
}

}  // namespace vexmora::jxr
