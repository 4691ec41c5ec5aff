// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): pixels decoded top-down by vexmora-jxr-decode
// helpers, one band of jxr_decode_protocol.h at a time.

// Rectangles of a decoded image, read from the helpers' bands. An image
// that pays to be cut (jxr_band_plan.h) is decoded in pieces, the helpers
// of the pieces below the one being read running ahead on the cores the
// process has free; rows below the band held come as the helpers go on, a
// rectangle above it starts again at the piece it lies in.
// A helper holds no more than a band and its channel: while the piece being
// read has no rows ready, the bands of the pieces ahead are taken in here,
// the nearest first, up to a quarter of the image's bytes for all of them,
// their helpers included (a helper whose rows find no room waits on its
// full channel, its core lent).
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "imaging/codecs/jxr/helper/jxr_band_plan.h"
#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/com/interfaces.h"

namespace vexmora::jxr {

struct JxrImageShape {
  UINT width = 0;  // as shown (and scaled down)
  UINT height = 0;
  GUID format{};
  uint8_t orientation = 0;
  uint8_t scale = 1;                   // 1, or a reduction's 2, 4, 8 or 16
  std::vector<UINT> tileRowStarts{0};  // stored rows
};

class JxrBandReader {
 public:
  JxrBandReader(ComPtr<IStream> stream, const JxrImageShape& shape);
  ~JxrBandReader();
  JxrBandReader(const JxrBandReader&) = delete;
  JxrBandReader& operator=(const JxrBandReader&) = delete;

  // rect is checked already; rows stride bytes apart.
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer);

 private:
  struct Band {
    UINT first = 0;  // in its piece
    UINT rows = 0;
    std::vector<uint8_t> bytes;
  };
  struct Job {
    size_t piece;
    std::unique_ptr<JxrDecodeProcess> process;
    std::deque<Band> ahead;  // read before the reader came to the piece
    UINT rowsRead = 0;       // of the piece, ahead and since
    HRESULT failed = S_OK;   // of a read ahead, answered when the piece is read
  };

  HRESULT BringIntoBand(UINT y);
  void Plan();
  size_t PieceOf(UINT y) const;
  HRESULT StartJob(size_t piece, CoreLease core);
  void StartJobsAhead();
  void EndJobs();
  void EndFrontJob();
  UINT PieceRows(size_t piece) const;
  HRESULT NextBand(UINT* first);
  void ReadAheadWhileWaiting();
  void ReadAhead(Job& job);

  ComPtr<IStream> stream_;
  JxrImageShape shape_;
  UINT bitsPerPixel_ = 0;
  UINT rowBytes_ = 0;
  int inputFd_ = -1;
  std::vector<BandPiece> pieces_;  // planned when the first rows are asked for
  std::deque<Job> jobs_;           // of consecutive pieces; the first is read
  unsigned maxJobs_ = 1;           // helpers at once
  uint64_t aheadBudget_ = 0;       // bytes the pieces ahead may keep waiting here
  uint64_t aheadBytes_ = 0;        // that they keep
  int patienceMs_ = 0;             // of the helpers' watchdog
  std::vector<uint8_t> band_;
  UINT bandFirst_ = 0;
  UINT bandRows_ = 0;
};

}  // namespace vexmora::jxr
