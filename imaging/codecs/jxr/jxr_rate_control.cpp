// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters);
// at fine steps the error follows the step, about 6 dB an octave.

#include "imaging/codecs/jxr/jxr_rate_control.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "imaging/codecs/jxr/jxr_fidelity.h"
#include "imaging/codecs/jxr/jxr_sample.h"
#include "imaging/codecs/jxr/jxr_trials.h"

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
// Each trial's encode and decode is cut into this many pieces, tried side
// by side when there are cores to spare.
constexpr UINT kPieces = 4;
constexpr double kDbPerOctave = 4.5;
// Closer than the sample can tell: the sample's PSNR and the image's
// differ by about as much.
constexpr double kCloseEnoughDb = 0.3;
// A check this close is mended along the pilot's slope without another,
// when the pilot's bracket was at most half an octave wide.
constexpr double kPredictableDb = 1.0;
constexpr int kLocalLevels = kLevelsPerOctave / 2;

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

  std::vector<Sample> samplePieces, pilotPieces;
  if (HRESULT hr = SplitSample(pilot, kPieces, &pilotPieces); FAILED(hr)) return hr;
  if (HRESULT hr = SplitSample(sample, kPieces, &samplePieces); FAILED(hr)) return hr;
  EncodeSettings trialSettings;
  try {
    trialSettings = settings;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  trialSettings.iccProfile.clear();
  trialSettings.lossless = false;

  Trials pilotTrials(format, depth, lib.hasAlpha, trialSettings, pilotPieces);
  std::vector<Trial> piloted;
  if (HRESULT hr = Search(pilotTrials, LevelForQuality(quality, depth), target,
                          -kDbPerOctave / kLevelsPerOctave, kMaxPilotTrials, &piloted);
      FAILED(hr)) {
    return hr;
  }
  const std::optional<double> localSlope = SlopeAround(piloted, target);
  const double slope = localSlope.value_or(-kDbPerOctave / kLevelsPerOctave);

  Trials trials(format, depth, lib.hasAlpha, trialSettings, samplePieces);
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
