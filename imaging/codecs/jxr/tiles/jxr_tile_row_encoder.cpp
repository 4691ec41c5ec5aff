// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 5.5 (the overlap filter, which
// crosses soft tile boundaries).

#include "imaging/codecs/jxr/tiles/jxr_tile_row_encoder.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>

#include "imaging/codecs/jxr/jxr_memory_stream.h"
#include "imaging/codecs/jxr/tiles/jxr_coded_image.h"
#include "imaging/concurrency/core_budget.h"
#include "imaging/concurrency/thread_pool.h"

namespace vexmora::jxr {
namespace {

// Rows above and below a tile row that its encode reads. The overlap
// filter reaches 2 pixels across a block edge at its first level and 2
// lowpass samples (8 pixels) across a macroblock edge at its second, and
// 4:2:0 chroma is downsampled over 5 rows: one macroblock row covers it,
// so the tile row's coefficients are those of the whole image's encode
// (the tests hold this for every kind of overlap and chroma).
constexpr uint32_t kContextRows = 16;

// The most bytes of rows that have arrived and are not yet encoded. Each
// tile row's encode takes its rows as they arrive, so about twice this over
// a tile row's size are encoded side by side.
constexpr size_t kBytesInFlight = size_t{16} << 20;

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool TileRowEncoder::Suits(const EncodeSettings& settings) {
  LibFormat lib;
  return settings.tileRowHeights.size() > 1 && LookUpFormat(settings.format, &lib) && !lib.hasAlpha;
}

LibError TileRowEncoder::Begin(const EncodeSettings& settings, ByteStream* output,
                               std::unique_ptr<TileRowEncoder>* encoder) {
  LibFormat lib;
  if (!Suits(settings) || !LookUpFormat(settings.format, &lib)) return kLibUnsupportedFormat;
  const uint32_t rowBytes = static_cast<uint32_t>((uint64_t{lib.bitsPerPixel} * settings.width + 7) / 8);
  encoder->reset(new TileRowEncoder(settings, output, rowBytes));
  return kLibSuccess;
}

TileRowEncoder::TileRowEncoder(const EncodeSettings& settings, ByteStream* output, uint32_t rowBytes)
    : settings_(settings), output_(output), rowBytes_(rowBytes), drain_([this] { Drain(); }) {
  const std::vector<uint32_t>& heights = settings_.tileRowHeights;
  uint32_t start = 0;
  for (size_t t = 0; t < heights.size(); ++t) {
    const bool lastRow = t + 1 == heights.size();
    const uint32_t end = lastRow ? settings_.height : start + heights[t] * 16;
    auto job = std::make_unique<Job>();
    job->top = t == 0 ? 0 : start - kContextRows;
    job->bottom = lastRow ? end : std::min(settings_.height, end + kContextRows);
    if (t > 0) job->tileRowHeights.push_back(kContextRows / 16);
    job->tile = job->tileRowHeights.size();
    job->tileRowHeights.push_back(heights[t]);
    if (!lastRow) job->tileRowHeights.push_back((job->bottom - end + 15) / 16);
    jobs_.push_back(std::move(job));
    start = end;
  }
}

TileRowEncoder::~TileRowEncoder() {
  std::unique_lock<std::mutex> guard(lock_);
  abandoned_ = true;
  changed_.notify_all();
  changed_.wait(guard, [this] { return drainers_ == 0; });
}

LibError TileRowEncoder::WriteBand(uint8_t* rows, uint32_t lineCount, uint32_t stride, bool last) {
  if (ended_ || (!last && lineCount % 16 != 0) || lineCount > settings_.height - rowsTaken_ ||
      last != (rowsTaken_ + lineCount == settings_.height))
    return kLibFail;
  Throttle();
  for (uint32_t i = 0; i < lineCount; ++i) {
    const uint32_t y = rowsTaken_ + i;
    while (nextToOpen_ < jobs_.size() && jobs_[nextToOpen_]->top == y) {
      Job* job = jobs_[nextToOpen_++].get();
      {
        std::lock_guard<std::mutex> guard(lock_);
        job->opened = true;
        ++drainers_;
      }
      filling_.push_back(job);
      if (!RunOnSpareCore(drain_)) {
        std::lock_guard<std::mutex> guard(lock_);
        --drainers_;
      }
    }
    const uint8_t* row = rows + size_t{stride} * i;
    for (Job* job : filling_) {
      job->filling.insert(job->filling.end(), row, row + rowBytes_);
      if (job->filling.size() == size_t{16} * rowBytes_ || y + 1 == job->bottom) Deliver(*job);
    }
    while (!filling_.empty() && filling_.front()->bottom == y + 1) filling_.pop_front();
  }
  rowsTaken_ += lineCount;
  return kLibSuccess;
}

void TileRowEncoder::Deliver(Job& job) {
  std::lock_guard<std::mutex> guard(lock_);
  held_ += job.filling.size();
  job.rowsArrived += static_cast<uint32_t>(job.filling.size() / rowBytes_);
  job.bands.push_back(std::move(job.filling));
  job.filling = TakeSpareBand();
  changed_.notify_all();
}

std::vector<uint8_t> TileRowEncoder::TakeSpareBand() {
  if (spareBands_.empty()) return {};
  std::vector<uint8_t> band = std::move(spareBands_.back());
  spareBands_.pop_back();
  return band;
}

void TileRowEncoder::Throttle() {
  std::unique_lock<std::mutex> guard(lock_);
  while (held_ > kBytesInFlight) {
    Job* waiting = OldestWaiting();
    if (waiting && waiting->Complete()) {
      EncodeJob(*waiting, guard);
      continue;
    }
    // A tile row no spare core has taken is this thread's to encode: its
    // rows are gathered to the end rather than waited on. Otherwise only
    // encodes with rows to take bring the rows held down.
    const bool catchingUp = std::any_of(jobs_.begin(), jobs_.end(), [](const std::unique_ptr<Job>& job) {
      return job->state == State::Encoding && !job->bands.empty();
    });
    if (waiting || !catchingUp) break;
    changed_.wait(guard);
  }
}

void TileRowEncoder::Drain() {
  std::unique_lock<std::mutex> guard(lock_);
  while (Job* job = abandoned_ ? nullptr : OldestWaiting()) EncodeJob(*job, guard);
  --drainers_;
  changed_.notify_all();
}

TileRowEncoder::Job* TileRowEncoder::OldestWaiting() {
  for (const std::unique_ptr<Job>& job : jobs_) {
    if (!job->opened) return nullptr;
    if (job->state == State::Waiting) return job.get();
  }
  return nullptr;
}

void TileRowEncoder::EncodeJob(Job& job, std::unique_lock<std::mutex>& guard) {
  job.state = State::Encoding;
  guard.unlock();
  Encode(job);
  guard.lock();
  job.state = State::Done;
  changed_.notify_all();
}

std::vector<uint8_t> TileRowEncoder::NextBand(Job& job) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return !job.bands.empty() || abandoned_; });
  if (job.bands.empty()) return {};
  std::vector<uint8_t> band = std::move(job.bands.front());
  job.bands.pop_front();
  return band;
}

void TileRowEncoder::Encode(Job& job) {
  // This runs on the pool, where nothing may throw: running out of memory
  // fails the tile row, and so the image.
  try {
    job.result = EncodeRows(job);
  } catch (const std::exception&) {
    job.result = kLibOutOfMemory;
  }
}

LibError TileRowEncoder::EncodeRows(Job& job) {
  EncodeSettings settings = settings_;
  settings.height = job.bottom - job.top;
  settings.tileRowHeights = job.tileRowHeights;
  if (job.top != 0) settings.metadata = {};  // only the first tile row's container is kept
  MemoryByteStream coded;
  std::unique_ptr<BandEncoder> encoder;
  LibError result = BandEncoder::Begin(settings, &coded, nullptr, &encoder);
  // Every band is taken, so the rows held go down even when libjxr failed.
  for (uint32_t y = 0; y < settings.height;) {
    std::vector<uint8_t> band = NextBand(job);
    if (band.empty()) return kLibFail;  // given up
    const auto lines = static_cast<uint32_t>(band.size() / rowBytes_);
    if (result == kLibSuccess)
      result = encoder->WriteBand(band.data(), lines, rowBytes_, y + lines == settings.height);
    y += lines;
    std::lock_guard<std::mutex> guard(lock_);
    held_ -= band.size();
    band.clear();
    spareBands_.push_back(std::move(band));
    changed_.notify_all();
  }
  if (result == kLibSuccess) result = encoder->End();
  if (result == kLibSuccess && coded.failed()) result = kLibOutOfMemory;
  encoder.reset();
  return result == kLibSuccess ? Keep(job, coded.bytes()) : result;
}

LibError TileRowEncoder::Keep(Job& job, const std::vector<uint8_t>& file) {
  ContainerFields fields;
  CodedImage image;
  if (!FindContainerFields(file, &fields) ||
      !ReadCodedImage(file.data() + fields.imageOffset, fields.imageBytes, &image) ||
      image.tileRowHeights != job.tileRowHeights)
    return kLibFail;
  const uint8_t* codestream = file.data() + fields.imageOffset;
  const TilePackets& own = image.tiles[job.tile];
  job.packetBytes.reserve(own[0].size + own[1].size + own[2].size + own[3].size);
  for (size_t slot = 0; slot < job.packets.size(); ++slot) {
    const PacketSpan& packet = own[slot];
    job.packets[slot] = {job.packetBytes.size(), packet.size};
    job.packetBytes.insert(job.packetBytes.end(), codestream + packet.offset,
                           codestream + packet.offset + packet.size);
  }
  // The container and the headers are the first tile row's, but for the
  // image's height, its tiling and its index table.
  if (job.top == 0) {
    container_.assign(file.begin(), file.begin() + fields.imageOffset);
    containerFields_ = fields;
    head_.assign(codestream, codestream + image.planeHeaderOffset + image.planeHeaderSize);
    like_ = std::move(image);
  }
  return kLibSuccess;
}

LibError TileRowEncoder::End() {
  if (ended_ || rowsTaken_ != settings_.height) return kLibFail;
  ended_ = true;
  {
    std::unique_lock<std::mutex> guard(lock_);
    while (Job* job = OldestWaiting()) EncodeJob(*job, guard);
    changed_.wait(guard, [this] {
      return std::all_of(jobs_.begin(), jobs_.end(),
                         [](const std::unique_ptr<Job>& job) { return job->state == State::Done; });
    });
  }
  for (const std::unique_ptr<Job>& job : jobs_)
    if (job->result != kLibSuccess) return job->result;
  return Assemble();
}

LibError TileRowEncoder::Assemble() {
  std::vector<TileRowSource> rows;
  for (size_t t = 0; t < jobs_.size(); ++t)
    rows.push_back({jobs_[t]->packetBytes.data(), jobs_[t]->packets, settings_.tileRowHeights[t]});
  const std::vector<uint8_t> header = CodestreamHeader(like_, head_.data(), settings_.height, rows);
  uint64_t imageBytes = header.size();
  for (const TileRowSource& row : rows)
    for (const PacketSpan& packet : row.packets) imageBytes += packet.size;
  if (imageBytes > UINT32_MAX) return kLibFail;

  PutLe32(container_.data() + containerFields_.heightAt, settings_.height);
  PutLe32(container_.data() + containerFields_.byteCountAt, static_cast<uint32_t>(imageBytes));
  const auto write = [this](const void* data, size_t size) { return output_->Write(data, size); };
  if (!write(container_.data(), container_.size()) || !write(header.data(), header.size()) ||
      !WriteTilePackets(rows, write))
    return kLibFileIo;
  return kLibSuccess;
}

}  // namespace vexmora::jxr
