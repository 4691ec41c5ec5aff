// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Median cut over the image's colours (exact ones while there are few, else
// cells of a 5-5-5-3 bit histogram), then k-means refinement.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"
#include "imaging/pixels/pixel_types.h"

namespace vexmora {
namespace {

// Bands of at most this many rows and about this many bytes.
constexpr UINT kBandRows = 64;
constexpr UINT kBandBytes = 4u << 20;
// Must stay at least 1: Refine fills in the weights inside a pass, and Palette drops each centre
// whose weight is 0.
constexpr int kRefinements = 2;

// A colour to be represented, with how many pixels it stands for.
struct Point {
  std::array<double, 4> c;  // B, G, R, A
  uint64_t weight;
};

// Every distinct colour, in order of first appearance, while there are no
// more than any palette holds.
class DistinctColors {
 public:
  // One more than the 256 entries of the largest palette. A full set of 257 still counts as
  // distinct, but fails the size test in QuantizeSource and goes on to the histogram.
  static constexpr size_t kLimit = 257;

  DistinctColors() { slots_.fill(-1); }

  // False once there are more than kLimit.
  bool Add(WICColor color) {
    // Runs of one colour skip the hash lookup. last_ means something only once counts_ has an
    // entry, hence the empty test first.
    if (!counts_.empty() && counts_[last_].first == color) {
      ++counts_[last_].second;
      return true;
    }
    // The shift leaves the top 10 bits of the 32-bit product, 0 to 1023, one for each slot.
    // Probing then steps to the next slot and is sure to end, as at most 257 of the 1024 are
    // taken.
    size_t slot = (color * 0x9E3779B1u) >> 22;
    while (slots_[slot] >= 0 && counts_[slots_[slot]].first != color) slot = (slot + 1) % slots_.size();
    if (slots_[slot] < 0) {
      // The refused colour is not counted here; Census::Add has to put that pixel into the
      // histogram itself.
      if (counts_.size() == kLimit) return false;
      slots_[slot] = static_cast<int>(counts_.size());
      counts_.push_back({color, 0});
    }
    last_ = static_cast<size_t>(slots_[slot]);
    ++counts_[last_].second;
    return true;
  }

  const std::vector<std::pair<WICColor, uint64_t>>& counts() const { return counts_; }

 private:
  // Index into counts_, or -1 for a free slot.
  std::array<int, 1024> slots_;
  std::vector<std::pair<WICColor, uint64_t>> counts_;
  size_t last_ = 0;
};

// Pixel counts and channel sums over 5-5-5-3 bit cells of B, G, R, A.
class Histogram {
 public:
  // 5 + 5 + 5 + 3 bits make 262144 cells of 40 bytes, about 10 MB, so Census builds this only when
  // it is needed.
  Histogram() : cells_(1u << 18) {}

  void Add(Bgra8 p, uint64_t n) {
    // B takes bits 13 to 17, G 8 to 12, R 3 to 7 and A 0 to 2. Opaque pure blue lands in 31 << 13
    // | 7 = 253959.
    Cell& cell = cells_[(p.b >> 3) << 13 | (p.g >> 3) << 8 | (p.r >> 3) << 3 | p.a >> 5];
    cell.count += n;
    cell.sum[0] += p.b * n;
    cell.sum[1] += p.g * n;
    cell.sum[2] += p.r * n;
    cell.sum[3] += p.a * n;
  }

  std::vector<Point> Points() const {
    std::vector<Point> points;
    for (const Cell& cell : cells_) {
      if (!cell.count) continue;
      const double n = static_cast<double>(cell.count);
      points.push_back({{static_cast<double>(cell.sum[0]) / n, static_cast<double>(cell.sum[1]) / n,
                         static_cast<double>(cell.sum[2]) / n, static_cast<double>(cell.sum[3]) / n},
                        cell.count});
    }
    return points;
  }

 private:
  struct Cell {
    uint64_t count = 0;
    std::array<uint64_t, 4> sum{};
  };
  std::vector<Cell> cells_;
};

// Gathers the image's colours; transparent pixels are left out of the
// histogram when the palette will have its own transparent entry.
// Fully transparent pixels stay out of the histogram: whatever their
// colour, one transparent entry stands for them all.
class Census {
 public:
  void Add(const Bgra8* pixels, UINT count) {
    for (UINT i = 0; i < count; ++i) {
      sawTransparent_ = sawTransparent_ || pixels[i].a == 0;
      if (!histogram_ && distinct_.Add(ToWicColor(pixels[i]))) continue;
      if (!histogram_) StartHistogram();
      if (pixels[i].a != 0) histogram_->Add(pixels[i], 1);
    }
  }

  // Null once there were too many to keep.
  const DistinctColors* distinct() const { return histogram_ ? nullptr : &distinct_; }
  bool sawTransparent() const { return sawTransparent_; }

  // Ends the exact stage even for few colours: distinct() returns null from here on.
  std::vector<Point> Points() {
    if (!histogram_) StartHistogram();
    return histogram_->Points();
  }

 private:
  void StartHistogram() {
    histogram_ = std::make_unique<Histogram>();
    for (const auto& [color, n] : distinct_.counts()) {
      const Bgra8 p = ToBgra8(color);
      if (p.a != 0) histogram_->Add(p, n);
    }
  }

  bool sawTransparent_ = false;
  DistinctColors distinct_;
  std::unique_ptr<Histogram> histogram_;
};

// Feeds the image to the census in bands as straight BGRA, undithered so that no new colours
// arise. An empty image succeeds and leaves the census empty.
HRESULT TakeCensus(IWICBitmapSource* source, Census* census) {
  ComPtr<IWICFormatConverter> bgra;
  if (HRESULT hr = CreateFormatConverter(bgra.put()); FAILED(hr)) return hr;
  if (HRESULT hr = bgra->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                    0.0, WICBitmapPaletteTypeCustom);
      FAILED(hr)) {
    return hr;
  }
  UINT width = 0, height = 0;
  if (HRESULT hr = bgra->GetSize(&width, &height); FAILED(hr)) return hr;
  // Also protects the band arithmetic below, which would divide by a zero stride or clamp to an
  // upper bound of 0.
  if (width == 0 || height == 0) return S_OK;
  if (width > 0xFFFFFFFFu / 4) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  const UINT stride = width * 4;
  // A width of 4000 allows 262 rows by bytes and is cut to 64; a width of 100000 gets 10. A row
  // larger than kBandBytes still goes through, one at a time.
  const UINT bandRows = std::clamp(kBandBytes / stride, 1u, std::min(kBandRows, height));
  std::vector<Bgra8> band(static_cast<size_t>(width) * bandRows);
  for (UINT y = 0; y < height; y += bandRows) {
    const UINT rows = std::min(bandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (HRESULT hr = bgra->CopyPixels(&rect, stride, stride * rows, reinterpret_cast<BYTE*>(band.data()));
        FAILED(hr)) {
      return hr;
    }
    census->Add(band.data(), width * rows);
  }
  return S_OK;
}

// Squared, without the root, as the results are only compared with each other. Alpha counts as
// much as a colour channel.
double Distance(const std::array<double, 4>& x, const std::array<double, 4>& y) {
  double d = 0;
  for (int i = 0; i < 4; ++i) d += (x[i] - y[i]) * (x[i] - y[i]);
  return d;
}

// A run of points, the channel of its largest spread and that spread's
// squared error.
struct Box {
  // Half-open range into the shared points vector. The boxes never overlap, so Split can reorder
  // its own run without disturbing the others.
  size_t begin, end;
  int axis = 0;
  // Sum over the four channels of the weighted squared deviation from the mean; MedianCut splits
  // the box where this is largest.
  double error = 0;
};

void Measure(const std::vector<Point>& points, Box* box) {
  std::array<double, 4> sum{}, squares{};
  double weight = 0;
  for (size_t i = box->begin; i < box->end; ++i) {
    const double w = static_cast<double>(points[i].weight);
    weight += w;
    for (int c = 0; c < 4; ++c) {
      sum[c] += w * points[i].c[c];
      squares[c] += w * points[i].c[c] * points[i].c[c];
    }
  }
  box->error = 0;
  double widest = -1;
  for (int c = 0; c < 4; ++c) {
    // Weighted sum of squares minus the square of the sum over the weight. Values 10 and 20 with
    // weights 1 and 3 give 1300 - 70 * 70 / 4 = 75. The box must not be empty, or weight is 0.
    const double spread = squares[c] - sum[c] * sum[c] / weight;
    box->error += spread;
    if (spread > widest) widest = spread, box->axis = c;
  }
}

// Splits at the weighted median of the box's widest channel.
Box Split(std::vector<Point>& points, Box* box) {
  const int axis = box->axis;
  // Ties on the axis are settled by the whole colour, so the order, and with it the palette,
  // doesn't depend on how std::sort treats equals.
  std::sort(points.begin() + box->begin, points.begin() + box->end, [axis](const Point& x, const Point& y) {
    if (x.c[axis] != y.c[axis]) return x.c[axis] < y.c[axis];
    return x.c < y.c;
  });
  uint64_t total = 0;
  for (size_t i = box->begin; i < box->end; ++i) total += points[i].weight;
  size_t cut = box->begin;
  // Moves the cut up while no more than half the weight lies below it. Weights 1, 1, 6 are cut
  // before the 6; weights 6, 1, 1 stop at once, and the next line moves the cut past the first
  // point so that neither half is empty.
  for (uint64_t below = 0; cut + 1 < box->end && 2 * (below + points[cut].weight) <= total; ++cut) {
    below += points[cut].weight;
  }
  cut = std::max(cut, box->begin + 1);
  Box upper{cut, box->end};
  box->end = cut;
  Measure(points, box);
  Measure(points, &upper);
  return upper;
}

// Needs at least one point. Returns fewer than count centres when no box with several points and
// some spread is left. Reorders points.
std::vector<std::array<double, 4>> MedianCut(std::vector<Point>& points, size_t count) {
  std::vector<Box> boxes{{0, points.size()}};
  Measure(points, &boxes[0]);
  while (boxes.size() < count) {
    Box* widest = nullptr;
    for (Box& box : boxes) {
      if (box.end - box.begin > 1 && box.error > 0 && (!widest || box.error > widest->error)) widest = &box;
    }
    if (!widest) break;
    // The upper half is taken by value before push_back, which may move the boxes and leave widest
    // dangling.
    const Box upper = Split(points, widest);
    boxes.push_back(upper);
  }
  std::vector<std::array<double, 4>> centres;
  for (const Box& box : boxes) {
    std::array<double, 4> sum{};
    double weight = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      weight += static_cast<double>(points[i].weight);
      for (int c = 0; c < 4; ++c) sum[c] += static_cast<double>(points[i].weight) * points[i].c[c];
    }
    for (double& s : sum) s /= weight;
    centres.push_back(sum);
  }
  return centres;
}

// Moves each centre to the mean of the points nearest it; returns each
// centre's weight.
std::vector<uint64_t> Refine(const std::vector<Point>& points, std::vector<std::array<double, 4>>& centres) {
  // Filled from the assignment of the last pass, made before that pass moved the centres.
  std::vector<uint64_t> weights(centres.size());
  for (int pass = 0; pass < kRefinements; ++pass) {
    std::vector<std::array<double, 4>> sums(centres.size());
    std::fill(weights.begin(), weights.end(), 0);
    for (const Point& p : points) {
      size_t nearest = 0;
      double best = Distance(p.c, centres[0]);
      for (size_t j = 1; j < centres.size(); ++j) {
        const double d = Distance(p.c, centres[j]);
        if (d < best) best = d, nearest = j;
      }
      weights[nearest] += p.weight;
      for (int c = 0; c < 4; ++c) sums[nearest][c] += static_cast<double>(p.weight) * p.c[c];
    }
    for (size_t j = 0; j < centres.size(); ++j) {
      if (!weights[j]) continue;  // an empty cluster keeps its place
      for (int c = 0; c < 4; ++c) centres[j][c] = sums[j][c] / static_cast<double>(weights[j]);
    }
  }
  return weights;
}

WICColor Round(const std::array<double, 4>& c) {
  const auto channel = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return ToWicColor({channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])});
}

// Most used first; equal colours merged.
std::vector<WICColor> Palette(const std::vector<std::array<double, 4>>& centres,
                              const std::vector<uint64_t>& weights) {
  std::vector<std::pair<uint64_t, WICColor>> ranked;
  for (size_t j = 0; j < centres.size(); ++j) {
    if (weights[j]) ranked.push_back({weights[j], Round(centres[j])});
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  std::vector<WICColor> colors;
  for (const auto& [weight, color] : ranked) {
    // The first, heavier occurrence sets the rank; the weight of a later duplicate is not added to
    // it.
    if (std::find(colors.begin(), colors.end(), color) == colors.end()) colors.push_back(color);
  }
  return colors;
}

}  // namespace

HRESULT QuantizeSource(IWICBitmapSource* source, UINT maxColors, bool addTransparent,
                       std::vector<WICColor>* colors) {
  if (!source || !colors || maxColors < 1 || maxColors > 256) return E_INVALIDARG;
  constexpr WICColor kTransparent = 0x00000000;
  try {
    Census census;
    if (HRESULT hr = TakeCensus(source, &census); FAILED(hr)) return hr;

    if (const DistinctColors* distinct = census.distinct()) {
      std::vector<WICColor> exact;
      for (const auto& entry : distinct->counts()) exact.push_back(entry.first);
      if (addTransparent && std::find(exact.begin(), exact.end(), kTransparent) == exact.end()) {
        exact.push_back(kTransparent);
      }
      if (exact.size() <= maxColors) {
        *colors = std::move(exact);
        return S_OK;
      }
    }

    // Transparency is never lost to a colour: an image with transparent
    // pixels keeps an entry for them, asked for or not.
    const bool transparentEntry = (addTransparent || census.sawTransparent()) && maxColors > 1;
    std::vector<WICColor> result;
    const size_t count = maxColors - (transparentEntry ? 1 : 0);
    std::vector<Point> points = census.Points();
    if (count > 0 && !points.empty()) {
      std::vector<std::array<double, 4>> centres = MedianCut(points, count);
      const std::vector<uint64_t> weights = Refine(points, centres);
      result = Palette(centres, weights);
    }
    if (transparentEntry && std::find(result.begin(), result.end(), kTransparent) == result.end()) {
      result.push_back(kTransparent);
    }
    *colors = std::move(result);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vexmora
