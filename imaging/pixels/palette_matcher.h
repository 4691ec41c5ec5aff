// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The nearest colour of a palette (squared distance over B, G, R and alpha;
// the lowest index among equals), for indexed targets.
#pragma once

#include <array>
#include <vector>

#include "imaging/pixels/pixel_types.h"

namespace vexmora {

class PaletteMatcher {
 public:
  // Remembers recent answers; one per caller, as photos repeat colours.
  class Cache {
   public:
    Cache() { entries_.fill({0, -1}); }

   private:
    friend class PaletteMatcher;
    struct Entry {
      WICColor color;
      int index;
    };
    std::array<Entry, 4096> entries_;
  };

  // Only the first maxEntries colours are candidates (an index must fit the
  // target's bits). Pixels whose alpha is at most alphaThresholdPercent of
  // full go to the palette's first transparent entry, when it has one.
  PaletteMatcher(const std::vector<WICColor>& colors, size_t maxEntries, double alphaThresholdPercent);

  bool empty() const { return byGreen_.empty(); }
  int Nearest(Bgra8 pixel, Cache& cache) const;

 private:
  struct Entry {
    int b, g, r, a;
    int index;
  };
  int Search(Bgra8 pixel) const;

  std::vector<Entry> byGreen_;  // sorted by green, then index
  int transparent_ = -1;
  int alphaCutoff_ = -1;  // alpha at or below it maps to transparent_
};

}  // namespace vexmora
