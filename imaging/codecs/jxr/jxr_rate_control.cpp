// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters);
// at fine steps the error follows the step, about 6 dB an octave.

#include "imaging/codecs/jxr/jxr_rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/codecs/jxr/jxr_fidelity.h"
#include "imaging/codecs/jxr/jxr_sample.h"

namespace vexmora::jxr {
namespace {

// One pixel in 48 sampled (at least 32 tiles). A pilot of a quarter of the
// tiles searches for the level, and the whole sample checks it, once for
// most photographs; curves with steps (images that were compressed before)
// take up to two more checks.
constexpr UINT kSampleShare = 48;
constexpr UINT kPilotShare = 4;
constexpr int kMaxPilotTrials = 5;
constexpr int kMaxChecks = 3;
constexpr double kDbPerOctave = 4.5;
// Closer than the sample can tell: the sample's PSNR and the image's
// differ by about as much.
constexpr double kCloseEnoughDb = 0.3;
// A check this close is mended along the pilot's slope without another,
// when the pilot's bracket was at most half an octave wide.
constexpr double kPredictableDb = 1.0;
constexpr int kLocalLevels = kLevelsPerOctave / 2;
// Stands in for an infinite PSNR (lossless, or a flat image) in the search.
constexpr double kCeilingDb = 200.0;

class MemoryStream final : public ByteStream {
 public:
  // libjxr reads its bitstream in whole packets, past the end of the last
  // one: what there is must arrive even when the read falls short.
  bool Read(void* buffer, size_t size) override {
    const size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const size_t count = std::min(size, available);
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count == size;
  }
  bool Write(const void* buffer, size_t size) override {
    try {
      if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
    } catch (const std::exception&) {
      return false;
    }
    std::memcpy(bytes_.data() + position_, buffer, size);
    position_ += size;
    return true;
  }
  bool SetPosition(size_t position) override {
    position_ = position;
    return true;
  }
  bool GetPosition(size_t* position) override {
    *position = position_;
    return true;
  }
  bool AtEnd() override { return position_ >= bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

struct Trial {
  int level = 0;
  double psnr = 0.0;
};

class Trials {
 public:
  Trials(const PixelFormatInfo& format, SampleDepth depth, bool hasAlpha, const EncodeSettings& settings,
         const Sample& sample)
      : format_(format), depth_(depth), hasAlpha_(hasAlpha), settings_(settings), sample_(sample) {
    settings_.width = sample.width;
    settings_.height = sample.height;
    settings_.iccProfile.clear();
    settings_.lossless = false;
  }

  SampleDepth depth() const { return depth_; }

  // The sample's PSNR at a level, or a failure code.
  HRESULT Run(int level, Trial* trial) {
    settings_.quantizers = QuantizersForLevel(level, depth_);
    MemoryStream coded, alpha;
    std::unique_ptr<BandEncoder> encoder;
    std::unique_ptr<BandDecoder> decoder;
    try {
      // libjxr takes the rows it encodes as writable.
      rows_.assign(sample_.pixels.begin(), sample_.pixels.end());
      decoded_.resize(sample_.pixels.size());
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    if (BandEncoder::Begin(settings_, &coded, hasAlpha_ ? &alpha : nullptr, &encoder) != kLibSuccess ||
        !EncodeAll(encoder.get()) || encoder->End() != kLibSuccess || !coded.SetPosition(0) ||
        BandDecoder::Open(&coded, 1, &decoder) != kLibSuccess || decoder->rowBytes() != sample_.rowBytes ||
        !DecodeAll(decoder.get())) {
      return WINCODEC_ERR_INTERNALERROR;
    }
    *trial =
        Trial{level, std::min(kCeilingDb, SamplePsnr(format_, sample_, decoded_.data(), sample_.rowBytes))};
    return S_OK;
  }

 private:
  // In macroblock rows, as the frame itself is encoded.
  bool EncodeAll(BandEncoder* encoder) {
    for (UINT y = 0; y < sample_.height; y += 16) {
      const UINT rows = std::min<UINT>(16, sample_.height - y);
      if (encoder->WriteBand(rows_.data() + size_t{y} * sample_.rowBytes, rows, sample_.rowBytes,
                             y + rows == sample_.height) != kLibSuccess)
        return false;
    }
    return true;
  }

  // libjxr decodes one macroblock row at a time.
  bool DecodeAll(BandDecoder* decoder) {
    for (UINT y = 0; y < sample_.height; y += 16) {
      const UINT rows = std::min<UINT>(16, sample_.height - y);
      if (decoder->DecodeBand(y, rows, decoded_.data() + size_t{y} * sample_.rowBytes, sample_.rowBytes) !=
          kLibSuccess)
        return false;
    }
    return true;
  }

  const PixelFormatInfo& format_;
  SampleDepth depth_;
  bool hasAlpha_;
  EncodeSettings settings_;
  const Sample& sample_;
  std::vector<uint8_t> rows_;
  std::vector<uint8_t> decoded_;
};

// The trials nearest the target on either side: above it the coarsest,
// below it the finest; either may be missing.
struct Bracket {
  const Trial* finer = nullptr;
  const Trial* coarser = nullptr;
};
Bracket BracketOf(const std::vector<Trial>& done, double target) {
  Bracket b;
  for (const Trial& t : done) {
    if (t.psnr >= target && (!b.finer || t.level > b.finer->level)) b.finer = &t;
    if (t.psnr < target && (!b.coarser || t.level < b.coarser->level)) b.coarser = &t;
  }
  return b;
}

// The next level to try: inside the bracket once there is one, else along
// the line through the last two trials (or at slope, in dB per level), at
// most two octaves on.
int NextLevel(const std::vector<Trial>& done, double target, double slope) {
  const auto [finer, coarser] = BracketOf(done, target);
  if (finer && coarser) {
    // Kept to the middle half of the bracket, so that a step in the curve
    // cannot hold the search on one side.
    const double f = std::clamp((target - finer->psnr) / (coarser->psnr - finer->psnr), 0.25, 0.75);
    const auto level = static_cast<int>(std::lround(finer->level + f * (coarser->level - finer->level)));
    return std::clamp(level, finer->level + 1, std::max(finer->level + 1, coarser->level - 1));
  }
  const Trial& last = done.back();
  if (done.size() >= 2) {
    const Trial& before = done[done.size() - 2];
    if (last.level != before.level)
      slope = std::min(-0.5 / kLevelsPerOctave, (last.psnr - before.psnr) / (last.level - before.level));
  }
  const double step =
      std::clamp((target - last.psnr) / slope, -2.0 * kLevelsPerOctave, 2.0 * kLevelsPerOctave);
  return std::clamp(static_cast<int>(std::lround(last.level + step)), kFinestLossyLevel, kMaxLevel);
}

// The curve's slope around the target, in dB per level, across a bracket
// narrow enough to follow the curve; none otherwise.
std::optional<double> SlopeAround(const std::vector<Trial>& done, double target) {
  const auto [finer, coarser] = BracketOf(done, target);
  if (!finer || !coarser || finer->psnr >= kCeilingDb || coarser->level - finer->level > kLocalLevels)
    return std::nullopt;
  return std::min(-0.5 / kLevelsPerOctave, (coarser->psnr - finer->psnr) / (coarser->level - finer->level));
}

// The tried level nearest the target; of equals, the coarser.
int NearestLevel(const std::vector<Trial>& done, double target) {
  return std::min_element(done.begin(), done.end(),
                          [&](const Trial& a, const Trial& b) {
                            const double da = std::abs(a.psnr - target), db = std::abs(b.psnr - target);
                            return da < db || (da == db && a.level > b.level);
                          })
      ->level;
}

// The level nearest to level, inside the bracket, whose quantisers no
// trial has used yet (neighbouring fine levels often share them), finer
// ones first; none when every level there has been tried.
std::optional<int> Untried(int level, const std::vector<Trial>& done, double target, SampleDepth depth) {
  const auto [finer, coarser] = BracketOf(done, target);
  const int lo = finer ? finer->level + 1 : kFinestLossyLevel;
  const int hi = coarser ? coarser->level - 1 : kMaxLevel;
  if (lo > hi) return std::nullopt;
  level = std::clamp(level, lo, hi);
  std::vector<Quantizers> tried;
  for (const Trial& t : done) tried.push_back(QuantizersForLevel(t.level, depth));
  const auto untried = [&](int candidate) {
    return std::find(tried.begin(), tried.end(), QuantizersForLevel(candidate, depth)) == tried.end();
  };
  for (int distance = 0; distance <= hi - lo; ++distance) {
    if (level - distance >= lo && untried(level - distance)) return level - distance;
    if (level + distance <= hi && untried(level + distance)) return level + distance;
  }
  return std::nullopt;
}

// Trials from level on, each aimed by those before, until one is close
// enough or no untried level is left where the next should go.
HRESULT Search(Trials& trials, int level, double target, double slope, int maxTrials,
               std::vector<Trial>* done) {
  for (int i = 0; i < maxTrials; ++i) {
    const std::optional<int> next = Untried(level, *done, target, trials.depth());
    if (!next) break;
    Trial trial;
    if (HRESULT hr = trials.Run(*next, &trial); FAILED(hr)) return hr;
    done->push_back(trial);
    if (std::abs(trial.psnr - target) < kCloseEnoughDb) break;
    level = NextLevel(*done, target, slope);
  }
  return S_OK;
}

}  // namespace

HRESULT QuantizersForTarget(IWICBitmapSource* source, const WICRect& area, const PixelFormatInfo& format,
                            const LibFormat& lib, const EncodeSettings& settings, float quality,
                            Quantizers* quantizers) {
  const SampleDepth depth = lib.depth;
  *quantizers = QuantizersForQuality(quality, depth);
  const double target = TargetPsnr(quality);
  if (settings.lossless || std::isinf(target) || depth == SampleDepth::Bilevel || !CanMeasure(format))
    return S_OK;

  Sample sample, pilot;
  if (HRESULT hr = TakeSample(source, area, format.bitsPerPixel, kSampleShare, &sample); FAILED(hr)) {
    return hr;
  }
  if (HRESULT hr = ThinSample(sample, kPilotShare, &pilot); FAILED(hr)) return hr;

  Trials pilotTrials(format, depth, lib.hasAlpha, settings, pilot);
  std::vector<Trial> piloted;
  if (HRESULT hr = Search(pilotTrials, LevelForQuality(quality, depth), target,
                          -kDbPerOctave / kLevelsPerOctave, kMaxPilotTrials, &piloted);
      FAILED(hr)) {
    return hr;
  }
  const std::optional<double> localSlope = SlopeAround(piloted, target);
  const double slope = localSlope.value_or(-kDbPerOctave / kLevelsPerOctave);

  Trials trials(format, depth, lib.hasAlpha, settings, sample);
  std::vector<Trial> checked;
  if (HRESULT hr = Search(trials, NearestLevel(piloted, target), target, slope, 1, &checked); FAILED(hr))
    return hr;
  const double miss = std::abs(checked.front().psnr - target);
  int level = checked.front().level;
  if (miss >= kPredictableDb || (miss >= kCloseEnoughDb && !localSlope)) {
    if (HRESULT hr =
            Search(trials, NextLevel(checked, target, slope), target, slope, kMaxChecks - 1, &checked);
        FAILED(hr)) {
      return hr;
    }
    level = NearestLevel(checked, target);
  } else if (miss >= kCloseEnoughDb) {
    level = NextLevel(checked, target, slope);
  }
  *quantizers = QuantizersForLevel(level, depth);
  return S_OK;
}

}  // namespace vexmora::jxr
