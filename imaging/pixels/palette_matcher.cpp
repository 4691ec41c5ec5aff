// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/palette_matcher.h"

#include <algorithm>
#include <cmath>

namespace vexmora {

// Finds the palette entry nearest to a pixel. The constructor sorts the candidates by green,
// keeping each one's palette index, and notes the first fully transparent one. Nearest first sends
// pixels at or below the alpha cutoff to that entry, then tries the caller's cache, and only then
// runs Search. The matcher doesn't change after construction, so callers can share one, each with
// its own cache; a cache must not be carried over to a matcher with another palette, as its keys
// hold only the pixel's colour.
PaletteMatcher::PaletteMatcher(const std::vector<WICColor>& colors, size_t maxEntries,
                               double alphaThresholdPercent) {
  const size_t count = std::min(colors.size(), maxEntries);
  byGreen_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Bgra8 p = ToBgra8(colors[i]);
    byGreen_.push_back({p.b, p.g, p.r, p.a, static_cast<int>(i)});
    if (p.a == 0 && transparent_ < 0) transparent_ = static_cast<int>(i);
  }
  std::sort(byGreen_.begin(), byGreen_.end(),
            [](const Entry& x, const Entry& y) { return x.g != y.g ? x.g < y.g : x.index < y.index; });
  if (transparent_ >= 0 && alphaThresholdPercent >= 0) {
    // 50 percent gives floor(127.5) = 127, so alpha 127 goes transparent and 128 does not.
    // Otherwise the cutoff stays at -1, which no alpha reaches.
    alphaCutoff_ = static_cast<int>(std::floor(std::min(alphaThresholdPercent, 100.0) * 255.0 / 100.0));
  }
}

int PaletteMatcher::Nearest(Bgra8 pixel, Cache& cache) const {
  if (pixel.a <= alphaCutoff_) return transparent_;
  const WICColor key = ToWicColor(pixel);
  // The multiplication spreads the colour's bits and the shift keeps the top 12, a slot from 0 to
  // 4095. Colours that collide simply overwrite each other.
  auto& slot = cache.entries_[((key * 0x9E3779B1u) >> 20) & 4095u];
  // Empty slots hold colour 0, which is also a real key, so the index has to be tested too.
  if (slot.index < 0 || slot.color != key) slot = {key, Search(pixel)};
  return slot.index;
}

// Walks outwards from the pixel's green in both directions; a side stops once
// the green difference alone exceeds the best distance found.
int PaletteMatcher::Search(Bgra8 pixel) const {
  const int b = pixel.b, g = pixel.g, r = pixel.r, a = pixel.a;
  const auto start = std::lower_bound(byGreen_.begin(), byGreen_.end(), g,
                                      [](const Entry& e, int green) { return e.g < green; });
  int best = -1;
  int bestDistance = 0;
  const auto consider = [&](const Entry& e) {
    const int d =
        (e.b - b) * (e.b - b) + (e.g - g) * (e.g - g) + (e.r - r) * (e.r - r) + (e.a - a) * (e.a - a);
    // Entries arrive in green order, so equal distances are settled here in favour of the lower
    // index.
    if (best < 0 || d < bestDistance || (d == bestDistance && e.index < best)) {
      best = e.index;
      bestDistance = d;
    }
  };
  auto up = start;
  auto down = start;
  while (up != byGreen_.end() || down != byGreen_.begin()) {
    if (up != byGreen_.end()) {
      const int dg = up->g - g;
      // Strictly greater, because an entry at the same distance may still win by its index: with a
      // best of 25, a green difference of 5 is tried and 6 ends this side.
      if (best >= 0 && dg * dg > bestDistance) {
        up = byGreen_.end();
      } else {
        consider(*up++);
      }
    }
    if (down != byGreen_.begin()) {
      const int dg = g - (down - 1)->g;
      if (best >= 0 && dg * dg > bestDistance) {
        down = byGreen_.begin();
      } else {
        consider(*--down);
      }
    }
  }
  // Still -1 when the palette has no entries.
  return best;
}

}  // namespace vexmora
