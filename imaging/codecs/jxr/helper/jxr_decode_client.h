// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR) decoding helper, the parent's side: the wire format of
// jxr_decode_protocol.h, read with a watchdog.

// One run of the helper process that decodes a frame's pixels. Whatever the
// helper does (crash, hang, exceed its limits, write garbage) ends in a
// failure code here.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codec_kit/helper/helper_child.h"
#include "imaging/codecs/jxr/helper/jxr_helper_settings.h"
#include "imaging/com/com.h"
#include "imaging/concurrency/core_budget.h"

namespace vexmora::jxr {

// S_OK, or WINCODEC_ERR_IMAGESIZEOUTOFRANGE when the helper would have to
// hold a turned image (rows of rowBytes) larger than the memory budget.
HRESULT CheckHelperMemory(uint8_t orientation, UINT rowBytes, UINT height);

struct JxrDecodeRequest {
  int inputFd = -1;  // the container; the helper reads it with pread
  uint8_t orientation = 0;
  uint8_t scale = 1;  // 1, or a reduction's 2, 4, 8 or 16
  UINT width = 0;     // as shown, reduced
  UINT height = 0;
  UINT rowBytes = 0;
  // A piece: the stored rows [top, top + height) (orientations that keep
  // rows in order).
  bool piece = false;
  UINT top = 0;
};

// A whole image streamed top-down goes to a helper that serves file after
// file (vexmora-jxr-decode --serve), taken from those waiting when one of
// the same kind is; after a failure, or a file that left anything unread,
// that helper is ended and the next file gets a new one.
// While the rows it sent wait unread, the helper's core is lent to the
// process's pool jobs (the reader, then the critical path, packs what came).
class JxrDecodeProcess final : public CoreLender {
 public:
  ~JxrDecodeProcess();  // kills the helper if it still runs, and reaps it
  JxrDecodeProcess(const JxrDecodeProcess&) = delete;
  JxrDecodeProcess& operator=(const JxrDecodeProcess&) = delete;

  // core: one taken for the helper already; else it takes one if the
  // process's budget has one free.
  static HRESULT Start(const JxrDecodeRequest& request, std::unique_ptr<JxrDecodeProcess>* process,
                       CoreLease core = {});

  // The reader turns to this helper now: the time it waited to be read,
  // with its rows ready, is not counted against it.
  void Attend();

  // The next band of rows, top-down; S_FALSE once every row has come.
  HRESULT NextBand(std::vector<uint8_t>* rows, UINT* firstRow, UINT* rowCount);

  // The helper is ahead of its reader by a few bands.
  bool Waiting() const override;

  // What the helper's rows come on, to wait for with others' (poll(2)).
  int channel() const { return child_.channel(); }

 private:
  using Clock = std::chrono::steady_clock;

  JxrDecodeProcess(HelperChild child, const JxrDecodeRequest& request, const JxrHelperSettings& settings,
                   CoreLease core);
  HRESULT Begin();  // sends a served helper its request, then reads the header
  HRESULT ReadExact(void* buffer, size_t size);
  void Finish();                 // after the last band: the helper waits for another file, or ends
  void Progressed();             // rows came or were decoded: the watchdog waits afresh
  HRESULT Stop(HRESULT result);  // ends the helper and its children; returns result
  void EndOffer();               // before the core or the channel goes

  HelperChild child_;
  JxrDecodeRequest request_;
  Clock::duration patience_;
  Clock::duration ceiling_{};
  Clock::time_point progressDeadline_;
  Clock::time_point finalDeadline_;
  UINT nextRow_ = 0;
  UINT decodedRows_ = 0;  // of a turned image, before its first band
  bool finished_ = false;
  bool answered_ = false;  // anything came from the helper
  std::string kind_;       // of a served helper; empty for one of a single file
  unsigned filesServed_ = 0;
  // The helper's own core, when the process's budget has one free; without
  // one it shares its parent's, which mostly waits for its rows.
  CoreLease core_;
  uint64_t offer_ = 0;  // of core_ to the budget's borrowers; 0 for none
};

}  // namespace vexmora::jxr
