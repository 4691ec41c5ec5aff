// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/tone_mapper.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/concurrency/thread_pool.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/linear_light.h"
#include "imaging/pixels/pixel_types.h"
#include "imaging/pixels/sample_math.h"

namespace vexmora {
namespace {

// Turns linear float pixels into sRGB-encoded 8- or 16-bit ones. CreateToneMapper makes a
// ToneMapper, and Initialize settles the scale, the peak and the curve before any caller can ask
// for pixels. Order matters there: scale_ is set before Scan, because the histogram counts values
// in the same multiples of white that Map later hands to the curve. Scan and CopyRect both read
// through ForEachBand, which reuses one buffer of at most 64 rows, so a frame is never held whole
// in floats.
constexpr UINT kBandRows = 64;

// Counts of each pixel's largest channel, 64 bins an octave from 2^-24 to
// 2^40, binned by the float's bits; values below go to the first bin.
class PeakHistogram {
 public:
  // Adds count pixels, their channels multiplied by scale.
  void Add(const RgbaF* pixels, size_t count, float scale) {
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) AddBlock<kBlock>(pixels + i, kBlock, scale);
    AddBlock<kBlock>(pixels + i, count - i, scale);
  }
  uint64_t Total() const { return total_; }
  // 1.0 is the lower edge of a bin: the bins from there up, less the values
  // that are 1.0 exactly.
  uint64_t AboveOne() const {
    uint64_t above = 0;
    for (int32_t i = kOneBin; i < kBins; ++i) above += Count(i);
    return above - ones_;
  }
  // The upper edge of the bin that holds the quantile, or the largest value
  // when that is lower (so content that reaches white exactly is not above it).
  float Quantile(double q) const {
    const auto rank = static_cast<uint64_t>(std::ceil(q * static_cast<double>(total_)));
    const float largest = std::bit_cast<float>(maxBits_);
    uint64_t seen = 0;
    for (int32_t i = 0; i < kBins; ++i) {
      seen += Count(i);
      if (seen >= rank && seen > 0)
        return std::min(largest, std::bit_cast<float>(kFirstBits + ((i + 1) << kStepBits)));
    }
    return 0.0f;
  }

 private:
  static constexpr int32_t kFirstBits = 103 << 23;  // 2^-24
  static constexpr int32_t kOneBits = 127 << 23;
  static constexpr int kStepBits = 23 - 6;
  static constexpr int32_t kBins = 64 * 64;
  static constexpr int32_t kOneBin = 24 * 64;
  static constexpr size_t kBlock = 64;
  // Interleaved counts, so that a run of pixels in one bin does not wait on
  // its own increments.
  static constexpr size_t kWays = 4;

  uint64_t Count(int32_t bin) const {
    uint64_t sum = 0;
    for (size_t way = 0; way < kWays; ++way) sum += bins_[way * kBins + static_cast<size_t>(bin)];
    return sum;
  }

  // The bin of each pixel first, then the counts. Positive floats order as
  // their bits do as integers, and the largest channel times scale is the
  // largest of the channels times scale; so the bins come of loops of fixed
  // length (N), each over one type and without branches, which the compiler
  // does several pixels an instruction. A shorter block is padded with 0.
  template <size_t N>
  void AddBlock(const RgbaF* pixels, size_t count, float scale) {
    int32_t channels[4 * N];
    std::memcpy(channels, pixels, count * sizeof(RgbaF));
    std::fill(channels + 4 * count, channels + 4 * N, 0);
    int32_t bits[N];
    // Alpha is read too (at most 0, which changes no bin), as the compiler
    // takes whole pixels better than three samples of four.
    for (size_t k = 0; k < N; ++k)
      bits[k] = std::max(std::max(channels[4 * k], channels[4 * k + 1]),
                         std::max(channels[4 * k + 2], std::min(channels[4 * k + 3], 0)));
    float largest[N];
    std::memcpy(largest, bits, sizeof bits);
    for (size_t k = 0; k < N; ++k) largest[k] *= scale;
    std::memcpy(bits, largest, sizeof bits);
    int32_t maxBits = maxBits_, ones = 0;
    int32_t bin[N];
    for (size_t k = 0; k < N; ++k) {
      const int32_t b = bits[k] & ~(bits[k] >> 31);  // no channel above 0 counts as 0
      maxBits = std::max(maxBits, b);
      ones += b == kOneBits;
      bin[k] = std::min((std::max(b, kFirstBits) - kFirstBits) >> kStepBits, kBins - 1);
    }
    for (size_t k = 0; k < count; ++k) ++bins_[(k % kWays) * kBins + static_cast<size_t>(bin[k])];
    maxBits_ = maxBits;
    ones_ += static_cast<uint64_t>(ones);
    total_ += count;
  }

  std::vector<uint64_t> bins_ = std::vector<uint64_t>(kWays * kBins);
  uint64_t total_ = 0;
  uint64_t ones_ = 0;    // values of exactly 1.0
  int32_t maxBits_ = 0;  // of the largest value, 0 when none is above 0
};

// 8 x 8 ordered dither thresholds in [0, 1), by row and column.
constexpr auto kDither = [] {
  constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  std::array<std::array<float, 8>, 8> thresholds{};
  for (size_t y = 0; y < 8; ++y)
    for (size_t x = 0; x < 8; ++x) thresholds[y][x] = (kBayer[y][x] + 0.5f) / 64.0f;
  return thresholds;
}();

class ToneMapper final : public SourceBase<IWICBitmapSource> {
 public:
  HRESULT Initialize(IWICBitmapSource* source, const ColorMeaning& meaning, const ToneMapSettings& settings,
                     UINT targetBits, ToneMapReport* report) {
    if (HRESULT hr = LinearLightSource::Create(source, meaning, &linear_); FAILED(hr)) return hr;
    if (HRESULT hr = linear_->GetSize(&width_, &height_); FAILED(hr)) return hr;
    if (HRESULT hr = linear_->GetResolution(&dpiX_, &dpiY_); FAILED(hr)) return hr;
    format_ = targetBits > 8 ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA;
    gamut_ = settings.gamut;

    const bool scene = meaning.referral == Referral::Scene;
    const float white = scene ? 1.0f : settings.sdrWhite > 0.0f ? settings.sdrWhite : kDefaultSdrWhiteNits;
    // Linear values to multiples of SDR white: scRGB counts 80 nits a unit.
    scale_ = std::exp2(settings.exposureStops) * (scene ? 1.0f : kScRgbNits) / white;

    PeakHistogram histogram;
    if (HRESULT hr = Scan(histogram); FAILED(hr)) return hr;
    const float peak = settings.peak > 0.0f ? settings.peak / white : histogram.Quantile(kPeakPercentile);
    if (peak > 1.0f && settings.op != ToneMapOperator::Clip) {
      curve_.emplace(settings.op, peak, scene ? kDefaultSdrWhiteNits : white);
    } else {
      gamut_ = GamutMapping::Clip;  // a plain encode at this white
    }
    if (report) {
      report->meaning = meaning;
      report->peak = peak * white;
      report->sdrWhite = white;
      report->shareAboveWhite = histogram.Total() ? static_cast<double>(histogram.AboveOne()) /
                                                        static_cast<double>(histogram.Total())
                                                  : 0.0;
      report->toneMapped = peak > 1.0f;
      report->op = peak > 1.0f ? settings.op : ToneMapOperator::Clip;
      report->nonFinite = linear_->NonFiniteCount();
    }
    return S_OK;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    if (held_) {
      if (!mappedInPlace_) MapKept();
      const size_t bytes = BytesPerPixel();
      for (INT y = 0; y < rect.Height; ++y) {
        const BYTE* row =
            reinterpret_cast<const BYTE*>(held_.get() + static_cast<size_t>(rect.Y + y) * width_);
        std::memcpy(buffer + static_cast<size_t>(y) * stride, row + static_cast<size_t>(rect.X) * bytes,
                    static_cast<size_t>(rect.Width) * bytes);
      }
      return S_OK;
    }
    return ForEachBand(rect, [&](const WICRect& band, const RgbaF* pixels) {
      for (INT y = 0; y < band.Height; ++y) {
        BYTE* row = buffer + static_cast<size_t>(band.Y - rect.Y + y) * stride;
        const RgbaF* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(band.Width);
        if (format_ == GUID_WICPixelFormat32bppBGRA) {
          WriteRow8(in, band.Width, static_cast<UINT>(band.X), static_cast<UINT>(band.Y + y), row);
        } else {
          WriteRow16(in, band.Width, row);
        }
      }
    });
  }

 private:
  // Up to kRgbBlock pixels to sRGB-encoded colours in [0, 1] and alphas
  // clamped to [0, 1]; a shorter block is padded with black.
  void MapBlock(const RgbaF* in, size_t count, RgbBlock& c, FloatBlock& alpha) const {
    std::array<RgbaF, kRgbBlock> pixels;  // a copy, which c and alpha cannot overlap
    std::fill(std::copy_n(in, count, pixels.begin()), pixels.end(), RgbaF{});
    const float scale = scale_;
    for (size_t k = 0; k < kRgbBlock; ++k) {
      c.r[k] = pixels[k].r * scale;
      c.g[k] = pixels[k].g * scale;
      c.b[k] = pixels[k].b * scale;
      alpha[k] = std::clamp(pixels[k].a, 0.0f, 1.0f);
    }
    if (curve_) curve_->Apply(c);
    FitGamut(c, gamut_);
    LinearToSrgb(c.r);
    LinearToSrgb(c.g);
    LinearToSrgb(c.b);
  }

  size_t BytesPerPixel() const { return format_ == GUID_WICPixelFormat32bppBGRA ? 4 : 8; }

  // A kept frame is mapped whole at the first request, on this and the spare
  // cores, a few rows a turn: one start of the helpers for the frame, not one
  // for each band a reader asks for (on a small frame, they took as long as
  // the work). Each row's pixels are written over the start of its own linear
  // light, which the row's blocks have read by then, so the rows share no
  // memory and no more is needed. Each row depends only on its own pixels and
  // place, so the bytes are the same however many cores share the work.
  void MapKept() {
    constexpr UINT kRowsATurn = 8;
    std::atomic<UINT> next{0};
    const auto work = [&] {
      for (UINT first; (first = next.fetch_add(kRowsATurn)) < height_;) {
        for (UINT y = first; y < std::min(first + kRowsATurn, height_); ++y) {
          const RgbaF* in = held_.get() + static_cast<size_t>(y) * width_;
          BYTE* row = reinterpret_cast<BYTE*>(held_.get() + static_cast<size_t>(y) * width_);
          if (format_ == GUID_WICPixelFormat32bppBGRA) {
            WriteRow8(in, static_cast<INT>(width_), 0, y, row);
          } else {
            WriteRow16(in, static_cast<INT>(width_), row);
          }
        }
      }
    };
    const unsigned turns = (height_ + kRowsATurn - 1) / kRowsATurn;
    RunOnThisAndSpareCores(work, turns > 1 ? turns - 1 : 0);
    mappedInPlace_ = true;
  }

  // Rows are written as bytes, as a kept frame's go over its linear light,
  // each block's pixels after the block is read. The encoded colour is at
  // most 1, so the sum with the threshold stays below 256.
  void WriteRow8(const RgbaF* in, INT width, UINT x0, UINT y, BYTE* out) const {
    FloatBlock thresholds;  // a block starts at a multiple of 8 from x0
    for (size_t k = 0; k < kRgbBlock; ++k) thresholds[k] = kDither[y & 7][(x0 + k) & 7];
    RgbBlock c;
    FloatBlock alpha;
    std::array<Bgra8, kRgbBlock> encoded;
    for (size_t x = 0, count; x < static_cast<size_t>(width); x += count) {
      count = std::min(kRgbBlock, static_cast<size_t>(width) - x);
      MapBlock(in + x, count, c, alpha);
      for (size_t k = 0; k < kRgbBlock; ++k) {
        encoded[k] = {static_cast<uint8_t>(c.b[k] * 255.0f + thresholds[k]),
                      static_cast<uint8_t>(c.g[k] * 255.0f + thresholds[k]),
                      static_cast<uint8_t>(c.r[k] * 255.0f + thresholds[k]),
                      static_cast<uint8_t>(alpha[k] * 255.0f + 0.5f)};
      }
      std::memcpy(out + x * sizeof(Bgra8), encoded.data(), count * sizeof(Bgra8));
    }
  }

  void WriteRow16(const RgbaF* in, INT width, BYTE* out) const {
    RgbBlock c;
    FloatBlock alpha;
    std::array<Rgba16, kRgbBlock> encoded;
    for (size_t x = 0, count; x < static_cast<size_t>(width); x += count) {
      count = std::min(kRgbBlock, static_cast<size_t>(width) - x);
      MapBlock(in + x, count, c, alpha);
      for (size_t k = 0; k < kRgbBlock; ++k) {
        encoded[k] = {static_cast<uint16_t>(c.r[k] * 65535.0f + 0.5f),
                      static_cast<uint16_t>(c.g[k] * 65535.0f + 0.5f),
                      static_cast<uint16_t>(c.b[k] * 65535.0f + 0.5f),
                      static_cast<uint16_t>(alpha[k] * 65535.0f + 0.5f)};
      }
      std::memcpy(out + x * sizeof(Rgba16), encoded.data(), count * sizeof(Rgba16));
    }
  }

  // The peak must be known before the first row is mapped. A frame whose
  // linear light fits in half the memory budget is read into memory by this
  // pass, so the mapping reads it there instead of decoding it again.
  HRESULT Scan(PeakHistogram& histogram) {
    const uint64_t pixels = uint64_t{width_} * height_;
    std::unique_ptr<RgbaF[]> held;
    if (SUCCEEDED(CheckImageMemory(pixels * sizeof(RgbaF), 2))) {
      try {
        held = std::make_unique_for_overwrite<RgbaF[]>(static_cast<size_t>(pixels));
      } catch (const std::bad_alloc&) {
        // read twice after all
      }
    }
    const WICRect whole{0, 0, static_cast<INT>(width_), static_cast<INT>(height_)};
    HRESULT hr = ForEachBand(
        whole,
        [&](const WICRect& band, const RgbaF* rows) {
          histogram.Add(rows, static_cast<size_t>(band.Width) * static_cast<size_t>(band.Height), scale_);
        },
        held.get());
    if (SUCCEEDED(hr)) held_ = std::move(held);
    return hr;
  }

  // Reads rect from the linear source a band of rows at a time, into frame
  // (laid out as the whole frame, when given) or else the band buffer.
  template <class Use>
  HRESULT ForEachBand(const WICRect& rect, Use use, RgbaF* frame = nullptr) {
    const size_t width = static_cast<size_t>(rect.Width);
    const UINT rows = std::min<UINT>(kBandRows, static_cast<UINT>(rect.Height));
    if (!frame) {
      try {
        band_.resize(width * rows);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    const UINT stride = static_cast<UINT>(width * sizeof(RgbaF));
    for (INT y = 0; y < rect.Height; y += static_cast<INT>(rows)) {
      const WICRect part{rect.X, rect.Y + y, rect.Width, std::min(static_cast<INT>(rows), rect.Height - y)};
      RgbaF* into = frame ? frame + static_cast<size_t>(part.Y) * width : band_.data();
      if (HRESULT hr = linear_->CopyPixels(&part, stride, stride * static_cast<UINT>(part.Height),
                                           reinterpret_cast<BYTE*>(into));
          FAILED(hr)) {
        return hr;
      }
      use(part, into);
    }
    return S_OK;
  }

  ComPtr<LinearLightSource> linear_;
  float scale_ = 1.0f;
  std::optional<ToneCurve> curve_;  // empty: no curve, the channels are clipped
  GamutMapping gamut_ = GamutMapping::Desaturate;
  std::vector<RgbaF> band_;
  // The whole frame, when it fits: its linear light, and once mapped, each
  // row's pixels at the row's start.
  std::unique_ptr<RgbaF[]> held_;
  bool mappedInPlace_ = false;
};

}  // namespace

HRESULT CreateToneMapper(IWICBitmapSource* source, const ColorMeaning& meaning,
                         const ToneMapSettings& settings, UINT targetBits, IWICBitmapSource** mapped,
                         ToneMapReport* report) {
  if (!mapped) return E_POINTER;
  *mapped = nullptr;
  if (!source) return E_INVALIDARG;
  ComPtr<ToneMapper> mapper = MakeCom<ToneMapper>();
  if (!mapper) return E_OUTOFMEMORY;
  if (HRESULT hr = mapper->Initialize(source, meaning, settings, targetBits, report); FAILED(hr)) return hr;
  return HandOut(std::move(mapper), mapped);
}

}  // namespace vexmora
