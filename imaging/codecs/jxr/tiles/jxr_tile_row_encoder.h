// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// An encode of an image of several tile rows on the cores the process has
// free. Each tile row is encoded by libjxr as an image of its own rows and
// of the rows around it that the overlap filter reads, and is then cut out
// of that; the tile rows are put together into the very file one encode of
// the whole image writes, byte for byte, whatever the number of cores.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/tiles/jxr_coded_image.h"

namespace vexmora::jxr {

class TileRowEncoder final : public RowEncoder {
 public:
  // Images of at least two tile rows and without alpha (planar alpha is a
  // second image libjxr appends, which this does not cut).
  static bool Suits(const EncodeSettings& settings);
  static LibError Begin(const EncodeSettings& settings, ByteStream* output,
                        std::unique_ptr<TileRowEncoder>* encoder);
  // Ends the tile rows being encoded (those waiting for rows stop at once)
  // and waits for them; nothing more is written.
  ~TileRowEncoder() override;

  LibError WriteBand(uint8_t* rows, uint32_t lineCount, uint32_t stride, bool last) override;
  // Puts the tile rows together into output.
  LibError End() override;

 private:
  enum class State : uint8_t { Waiting, Encoding, Done };
  struct Job {
    uint32_t top = 0;                      // the first row of the image it encodes
    uint32_t bottom = 0;                   // past its last row
    std::vector<uint32_t> tileRowHeights;  // its own tiling, in macroblock rows
    size_t tile = 0;                       // which of those is the tile row it is for
    std::vector<uint8_t> filling;          // rows gathered by the feeding thread
    // Guarded by lock_: rows in bands of up to 16, taken from the front as
    // they are encoded.
    std::deque<std::vector<uint8_t>> bands;
    uint32_t rowsArrived = 0;
    bool opened = false;
    State state = State::Waiting;
    LibError result = kLibFail;
    // Its tile row's packets, once encoded.
    std::vector<uint8_t> packetBytes;
    TilePackets packets{};
    bool Complete() const { return top + rowsArrived == bottom; }
  };

  TileRowEncoder(const EncodeSettings& settings, ByteStream* output, uint32_t rowBytes);
  // Hands a job the rows it has gathered (lock_ held).
  void Deliver(Job& job);
  // A band's buffer an encode has finished with, so rows move through a
  // few buffers rather than through the allocator of every thread (lock_ held).
  std::vector<uint8_t> TakeSpareBand();
  // Past the bound on rows held, lets the encodes catch up, encoding on
  // this thread a tile row whose rows have all arrived.
  void Throttle();
  // A spare core's work: the oldest tile rows not yet begun, one by one.
  void Drain();
  // The oldest opened job not yet begun, if any (lock_ held).
  Job* OldestWaiting();
  // Encodes job, unlocking guard while it does.
  void EncodeJob(Job& job, std::unique_lock<std::mutex>& guard);
  // libjxr's encode of a job's rows as they arrive, into its result;
  // called without lock_.
  void Encode(Job& job);
  LibError EncodeRows(Job& job);
  // The next band of a job's rows, waiting for it; empty once abandoned.
  std::vector<uint8_t> NextBand(Job& job);
  // Keeps what the file needs of a job's encode: its tile row's packets,
  // and for the first, the container and the headers.
  LibError Keep(Job& job, const std::vector<uint8_t>& file);
  LibError Assemble();

  EncodeSettings settings_;
  ByteStream* output_;
  uint32_t rowBytes_;
  std::function<void()> drain_;  // made once, so starting a drainer cannot fail halfway
  uint32_t rowsTaken_ = 0;
  std::vector<std::unique_ptr<Job>> jobs_;  // one per tile row, top to bottom
  size_t nextToOpen_ = 0;
  std::deque<Job*> filling_;
  bool ended_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  size_t held_ = 0;  // bytes of rows arrived and not yet encoded
  std::vector<std::vector<uint8_t>> spareBands_;
  unsigned drainers_ = 0;  // spare cores working through the jobs
  bool abandoned_ = false;

  // Kept by the first tile row's encode.
  std::vector<uint8_t> container_;
  ContainerFields containerFields_;
  std::vector<uint8_t> head_;  // the codestream up to the end of the plane header
  CodedImage like_;
};

}  // namespace vexmora::jxr
