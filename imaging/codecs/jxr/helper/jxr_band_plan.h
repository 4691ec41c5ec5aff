// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): where an image may be cut into pieces that helpers
// decode side by side through libjxr's region of interest.

// A piece starts at a tile row, where libjxr's index table lets a decoder
// begin (a macroblock row into it, so as not to read the tile row above as
// well, which the overlap filter reaches into). Inside one tile a decoder
// must still read every row above its piece, at about half the cost of
// decoding it, so a file of one tile row is cut into as many pieces as
// helpers run at once, four at most (all started together, so that they
// read the rows above side by side), and no piece is cut where it would not
// pay for its own helper. The rows of the pieces ahead wait for the reader
// within one budget (jxr_band_reader.h), not in their helpers.
#pragma once

#include <cstdint>
#include <vector>

namespace vexmora::jxr {

struct BandPiece {
  uint32_t top = 0;  // stored rows
  uint32_t rows = 0;
};

struct BandPlanLimits {
  unsigned helpers = 1;                // that may run at once
  uint64_t minPiecePixels = 1u << 20;  // a smaller piece costs more to start than it saves
  uint64_t maxPieceBytes = 32u << 20;  // of a tile row cut inside
  uint64_t aheadBytes = 32u << 20;     // what the pieces ahead may hold, helpers and rows
  uint64_t helperBytes = 6u << 20;     // of that, what each helper ahead holds itself, its channel
                                       // included, besides the rows read from it
};

struct BandPlan {
  std::vector<BandPiece> pieces;  // consecutive, covering the height
  unsigned helpers = 1;           // at once
  uint64_t aheadBytes = 0;        // the reader may take in ahead, besides the helpers
};

// One piece, and one helper, when cutting does not pay. tileRowStarts:
// stored rows where tile rows start, the first 0.
BandPlan PlanBandPieces(uint32_t width, uint32_t height, uint64_t rowBytes,
                        const std::vector<uint32_t>& tileRowStarts, const BandPlanLimits& limits);

}  // namespace vexmora::jxr
