// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): where an image may be cut into pieces that helpers
// decode side by side through libjxr's region of interest.

// A piece starts at a tile row, where libjxr's index table lets a decoder
// begin. Inside one tile a decoder must still read every row above its
// piece, at about 0.3 of the cost of decoding it, so a file of one tile row
// is cut into only as many pieces as helpers run at once, and no piece is
// cut where it would not pay for its own helper.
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
  uint64_t maxPieceBytes = 32u << 20;  // what a helper holds of its piece
};

// Consecutive pieces covering the height; one piece when cutting does not
// pay. tileRowStarts: stored rows where tile rows start, the first 0.
std::vector<BandPiece> PlanBandPieces(uint32_t width, uint32_t height, uint64_t rowBytes,
                                      const std::vector<uint32_t>& tileRowStarts,
                                      const BandPlanLimits& limits);

}  // namespace vexmora::jxr
