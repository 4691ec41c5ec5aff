// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 section 8.6 (quantisation parameters);
// at fine steps the error follows the step, about 6 dB an octave.

#include "imaging/codecs/jxr/rate/jxr_rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "imaging/codecs/jxr/rate/jxr_error_model.h"
#include "imaging/codecs/jxr/rate/jxr_fidelity.h"
#include "imaging/codecs/jxr/rate/jxr_sample.h"
#include "imaging/codecs/jxr/rate/jxr_trials.h"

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
// The slope of an average photograph's curve, in dB per level, where a
// search has none of its own.
constexpr double kTypicalSlope = -kDbPerOctave / kLevelsPerOctave;
// Closer than the sample can tell: the sample's PSNR and the image's
// differ by about as much.
constexpr double kCloseEnoughDb = 0.3;
// A check this close is mended along the pilot's slope without another,
// when the pilot's bracket was at most half an octave wide.
constexpr double kPredictableDb = 1.0;
constexpr int kLocalLevels = kLevelsPerOctave / 2;
// How fast a photograph's file grows with its PSNR (ln bytes per dB) over
// the presets' range; bench-quality --per-photo prints each photograph's curve.
constexpr double kLnBytesPerDb = 0.15;
// Halved chroma is chosen where the sample says it codes at most this share
// of full chroma's bytes: the sample favours halved chroma more than the
// whole image does. bench-quality shows the sizes at equal PSNR it gives.
constexpr double kHalfChromaGain = 0.95;
// Above this, halving chroma costs photographs more than it saves, and the
// sample no longer tells which.
constexpr double kHalfChromaUpToDb = 44.5;
// Small 8-bit colour images are aimed by the model of their sample
// (jxr_error_model.h), corrected by trials of half of its tiles, in two
// quarters, against the model of each: fewer tiles tell the correction
// less well than the pilot and check tell the level. On photographs the
// correction (the offset) spreads about 0.5 dB either side of zero, and
// the two quarters' differ by less than kStableOffsetDb; one beyond
// kTrustedOffsetDb says the model does not describe the image.
constexpr double kTrustedOffsetDb = 1.5;
constexpr double kStableOffsetDb = 1.0;
// Two-level overlap is judged on regions of whole macroblocks, each coded
// as a frame of its own: the tile sample's joins, which the image does not
// have, make the second level look costly. The regions follow the image's
// change in bytes but overstate it, so two levels are taken where they say
// they need at most kTwoLevelGain of one level's bytes at equal PSNR, with
// a margin for their spread. bench-quality shows what the choice gives: the
// presets' PSNR and the sizes at equal PSNR.
constexpr UINT kRegionSide = 80;
constexpr UINT kRegions = 12;
constexpr double kTwoLevelGain = 1.05;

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
// the line through the last two trials (after one, at slope, in dB per
// level), at most two octaves on. Where the picture did not get worse
// between them (a step in the curve of an image that was compressed
// before, or noise) the line says nothing, and slope is taken instead.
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
  if (done.size() >= 2 && done[done.size() - 2].level != last.level) {
    const Trial& before = done[done.size() - 2];
    const double line = (last.psnr - before.psnr) / (last.level - before.level);
    if (line < 0) slope = std::min(-0.5 / kLevelsPerOctave, line);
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
std::optional<int> Untried(int level, const std::vector<Trial>& done, double target, const Trials& trials) {
  const auto [finer, coarser] = BracketOf(done, target);
  const int lo = finer ? finer->level + 1 : kFinestLossyLevel;
  const int hi = coarser ? coarser->level - 1 : kMaxLevel;
  if (lo > hi) return std::nullopt;
  level = std::clamp(level, lo, hi);
  std::vector<Quantizers> tried;
  for (const Trial& t : done) tried.push_back(trials.QuantizersAt(t.level));
  const auto untried = [&](int candidate) {
    return std::find(tried.begin(), tried.end(), trials.QuantizersAt(candidate)) == tried.end();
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
    const std::optional<int> next = Untried(level, *done, target, trials);
    if (!next) break;
    Trial trial;
    if (HRESULT hr = trials.Run(*next, &trial); FAILED(hr)) return hr;
    done->push_back(trial);
    if (std::abs(trial.psnr - target) < kCloseEnoughDb) break;
    level = NextLevel(*done, target, slope);
  }
  return S_OK;
}

// A level found for the target: the pilot's trials, then the whole
// sample's.
struct Found {
  int level = 0;
  std::vector<Trial> piloted;
  std::vector<Trial> checked;
};

HRESULT Pilot(Trials& pilotTrials, int level, double target, Found* found) {
  return Search(pilotTrials, level, target, kTypicalSlope, kMaxPilotTrials, &found->piloted);
}

// The whole sample checks the pilot's level: once when the check is close
// or predictable along the pilot's slope, else up to kMaxChecks times. A
// small image's sample is a large share of it, so a check that misses by
// less than kPredictableDb is mended along the typical slope even where
// the pilot has none of its own: a second check would cost as much as
// the image's own encode and seldom changes the level by more than one.
HRESULT Check(Trials& trials, double target, bool smallImage, Found* found) {
  const std::optional<double> localSlope = SlopeAround(found->piloted, target);
  const double slope = localSlope.value_or(kTypicalSlope);
  std::vector<Trial>& checked = found->checked;
  if (HRESULT hr = Search(trials, NearestLevel(found->piloted, target), target, slope, 1, &checked);
      FAILED(hr))
    return hr;
  const double miss = std::abs(checked.front().psnr - target);
  found->level = checked.front().level;
  if (miss >= kPredictableDb || (miss >= kCloseEnoughDb && !localSlope && !smallImage)) {
    if (HRESULT hr =
            Search(trials, NextLevel(checked, target, slope), target, slope, kMaxChecks - 1, &checked);
        FAILED(hr)) {
      return hr;
    }
    found->level = NearestLevel(checked, target);
  } else if (miss >= kCloseEnoughDb) {
    found->level = NextLevel(checked, target, slope);
  }
  return S_OK;
}

double LnBytes(const Trial& t) { return std::log(static_cast<double>(std::max<uint64_t>(1, t.bytes))); }

// ln(bytes) of trials at the target: between the two that bracket it, else
// from the nearest along the pilot's slope of ln(bytes) over PSNR; none
// when the trials never left the ceiling.
std::optional<double> LnBytesAt(const std::vector<Trial>& trials, const std::vector<Trial>& piloted,
                                double target) {
  const auto [finer, coarser] = BracketOf(trials, target);
  if (finer && coarser && finer->psnr < kCeilingDb) {
    const double f = (target - coarser->psnr) / (finer->psnr - coarser->psnr);
    return LnBytes(*coarser) + f * (LnBytes(*finer) - LnBytes(*coarser));
  }
  const int level = NearestLevel(trials, target);
  const Trial& nearest =
      *std::find_if(trials.begin(), trials.end(), [&](const Trial& t) { return t.level == level; });
  if (nearest.psnr >= kCeilingDb) return std::nullopt;
  const auto [pilotFiner, pilotCoarser] = BracketOf(piloted, target);
  double slope = kLnBytesPerDb;
  if (pilotFiner && pilotCoarser && pilotFiner->psnr < kCeilingDb)
    slope = (LnBytes(*pilotFiner) - LnBytes(*pilotCoarser)) / (pilotFiner->psnr - pilotCoarser->psnr);
  return LnBytes(nearest) + slope * (target - nearest.psnr);
}

// The level whose model, moved by offset, comes nearest the target; of
// equals, the coarser. The model falls with the level.
int ModelLevel(const ErrorModel& model, double offset, double target) {
  int finer = kFinestLossyLevel, coarser = kMaxLevel;
  if (model.PsnrAt(finer) + offset <= target) return finer;
  if (model.PsnrAt(coarser) + offset >= target) return coarser;
  while (coarser - finer > 1) {
    const int middle = (finer + coarser) / 2;
    (model.PsnrAt(middle) + offset >= target ? finer : coarser) = middle;
  }
  return model.PsnrAt(finer) + offset - target < target - model.PsnrAt(coarser) - offset ? finer : coarser;
}

// A trial's PSNR less the model's, in dB.
double OffsetOf(const Trial& trial, const ErrorModel& model) {
  return trial.psnr - model.PsnrAt(trial.level);
}

// A small image's level from the model of its sample: where the model
// meets the target, moved by how far trials lie from the model of the
// tiles tried (the offset). One quarter is tried where the model alone
// meets the target, the other where the first's offset moves the level to;
// their mean offset gives the level. Two that differ by kStableOffsetDb or
// more, or a first beyond kTrustedOffsetDb, say the model's curve is not
// the image's (one compressed before, whose curve has steps, or one drawn
// rather than photographed), and nothing is given, as also where the model
// cannot tell (a flat sample).
HRESULT ModelledLevel(Trials& quarter, Trials& otherQuarter, const ErrorModel& sampleModel,
                      const ErrorModel& quarterModel, const ErrorModel& otherModel, double target,
                      std::optional<int>* level) {
  const int start = ModelLevel(sampleModel, 0.0, target);
  Trial first;
  if (HRESULT hr = quarter.Run(start, &first); FAILED(hr)) return hr;
  if (first.psnr >= kCeilingDb || quarterModel.PsnrAt(start) >= kModelCeilingDb) return S_OK;
  const double firstOffset = OffsetOf(first, quarterModel);
  if (std::abs(firstOffset) >= kTrustedOffsetDb) return S_OK;
  const int moved = ModelLevel(sampleModel, firstOffset, target);
  Trial second;
  if (HRESULT hr = otherQuarter.Run(moved, &second); FAILED(hr)) return hr;
  if (second.psnr >= kCeilingDb || otherModel.PsnrAt(moved) >= kModelCeilingDb) return S_OK;
  const double secondOffset = OffsetOf(second, otherModel);
  if (std::abs(secondOffset - firstOffset) >= kStableOffsetDb) return S_OK;
  *level = ModelLevel(sampleModel, (firstOffset + secondOffset) / 2, target);
  return S_OK;
}

// Full chroma's quantisers for a small image, from the model of its sample
// and trials of its even tiles, in two quarters spread over it (tiles 0,
// 4, 8, ... and 2, 6, 10, ...); none where the model cannot tell.
HRESULT ModelledQuantizers(const PixelFormatInfo& format, const LibFormat& lib, const EncodeSettings& full,
                           const Sample& sample, double target, std::optional<Quantizers>* quantizers) {
  if ((sample.width / sample.tile) * (sample.height / sample.tile) < 4) return S_OK;
  Sample quarter, otherQuarter, odd;
  std::vector<Sample> quarterPieces, otherPieces;
  if (HRESULT hr = ThinSample(sample, 4, &quarter); FAILED(hr)) return hr;
  if (HRESULT hr = ThinSample(sample, 4, &otherQuarter, 2); FAILED(hr)) return hr;
  if (HRESULT hr = ThinSample(sample, 2, &odd, 1); FAILED(hr)) return hr;
  if (HRESULT hr = SplitSample(quarter, kPieces, &quarterPieces); FAILED(hr)) return hr;
  if (HRESULT hr = SplitSample(otherQuarter, kPieces, &otherPieces); FAILED(hr)) return hr;
  const ErrorModel quarterModel(format, quarter), otherModel(format, otherQuarter);
  ErrorModel sampleModel(format, odd);
  sampleModel.Merge(quarterModel);
  sampleModel.Merge(otherModel);
  Trials quarterTrials(format, lib.depth, lib.hasAlpha, full, quarterPieces);
  Trials otherTrials(format, lib.depth, lib.hasAlpha, full, otherPieces);
  std::optional<int> level;
  if (HRESULT hr =
          ModelledLevel(quarterTrials, otherTrials, sampleModel, quarterModel, otherModel, target, &level);
      FAILED(hr))
    return hr;
  if (level) *quantizers = quarterTrials.QuantizersAt(*level);
  return S_OK;
}

// The share of full chroma's bytes that halved chroma needs at the target,
// by the trials of one stage (pilot or check); infinite when either
// cannot tell.
double HalfOverFull(const Found& half, const Found& full, std::vector<Trial> Found::*stage, double target) {
  const std::optional<double> h = LnBytesAt(half.*stage, half.piloted, target);
  const std::optional<double> f = LnBytesAt(full.*stage, full.piloted, target);
  return h && f ? std::exp(*h - *f) : std::numeric_limits<double>::infinity();
}

// With halved chroma at atHalf's level: two-level overlap where the
// regions show it smaller at equal PSNR, at the level that makes up for the
// PSNR it costs them. Images too narrow for the regions keep one level.
HRESULT TryTwoLevelOverlap(IWICBitmapSource* source, const WICRect& area, const PixelFormatInfo& format,
                           const LibFormat& lib, const EncodeSettings& half, const Found& atHalf,
                           double target, Coding* coding) {
  std::vector<Sample> regions;
  if (HRESULT hr = TakeRegions(source, area, format.bitsPerPixel, kRegionSide, kRegions, &regions);
      hr == E_INVALIDARG) {
    return S_OK;
  } else if (FAILED(hr)) {
    return hr;
  }
  EncodeSettings twoLevels;
  try {
    twoLevels = half;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  twoLevels.overlap = Overlap::Two;
  Trials oneLevel(format, lib.depth, lib.hasAlpha, half, regions);
  Trials twoLevel(format, lib.depth, lib.hasAlpha, twoLevels, regions);
  Trial one, two;
  if (HRESULT hr = oneLevel.Run(atHalf.level, &one); FAILED(hr)) return hr;
  if (HRESULT hr = twoLevel.Run(atHalf.level, &two); FAILED(hr)) return hr;
  if (one.psnr >= kCeilingDb || two.psnr >= kCeilingDb || one.bytes == 0 || two.bytes == 0) return S_OK;
  const double psnrChange = two.psnr - one.psnr;
  if (std::exp(LnBytes(two) - LnBytes(one) - kLnBytesPerDb * psnrChange) >= kTwoLevelGain) return S_OK;
  // A change closer than the sample can tell is left as it is.
  int level = atHalf.level;
  if (std::abs(psnrChange) >= kCloseEnoughDb) {
    const double slope = SlopeAround(atHalf.piloted, target).value_or(kTypicalSlope);
    level =
        std::clamp(static_cast<int>(std::lround(level - psnrChange / slope)), kFinestLossyLevel, kMaxLevel);
  }
  *coding = Coding{twoLevel.QuantizersAt(level), ChromaSampling::Half, Overlap::Two};
  return S_OK;
}

}  // namespace

HRESULT CodingForTarget(IWICBitmapSource* source, const WICRect& area, const PixelFormatInfo& format,
                        const LibFormat& lib, const EncodeSettings& settings, float quality, Coding* coding) {
  const SampleDepth depth = lib.depth;
  *coding = Coding{QuantizersForQuality(quality, depth), ChromaSampling::Full};
  const double target = TargetPsnr(quality);
  if (settings.lossless || std::isinf(target) || depth == SampleDepth::Bilevel || !CanMeasure(format))
    return S_OK;

  Sample sample;
  if (HRESULT hr = TakeSample(source, area, format.bitsPerPixel, kSampleShare, &sample); FAILED(hr)) {
    return hr;
  }
  EncodeSettings full, half;
  try {
    full = settings;
    full.iccProfile.clear();
    full.lossless = false;
    full.chroma = ChromaSampling::Full;
    half = full;
    half.chroma = ChromaSampling::Half;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }

  // A small image's sample is its least number of tiles, more than its share.
  const uint64_t imagePixels = uint64_t{static_cast<UINT>(area.Width)} * static_cast<UINT>(area.Height);
  const bool smallImage = imagePixels < uint64_t{kSampleShare} * kMinSampleTiles * sample.tile * sample.tile;
  if (smallImage && ErrorModel::Fits(format, sample)) {
    std::optional<Quantizers> modelled;
    if (HRESULT hr = ModelledQuantizers(format, lib, full, sample, target, &modelled); FAILED(hr)) return hr;
    if (modelled) {
      coding->quantizers = *modelled;
      return S_OK;
    }
  }

  Sample pilot;
  std::vector<Sample> samplePieces, pilotPieces;
  if (HRESULT hr = ThinSample(sample, kPilotShare, &pilot); FAILED(hr)) return hr;
  if (HRESULT hr = SplitSample(pilot, kPieces, &pilotPieces); FAILED(hr)) return hr;
  if (HRESULT hr = SplitSample(sample, kPieces, &samplePieces); FAILED(hr)) return hr;

  Trials fullPilot(format, depth, lib.hasAlpha, full, pilotPieces);
  Trials fullTrials(format, depth, lib.hasAlpha, full, samplePieces);
  Found atFull;
  if (HRESULT hr = Pilot(fullPilot, LevelForQuality(quality, depth), target, &atFull); FAILED(hr)) return hr;
  if (HRESULT hr = Check(fullTrials, target, smallImage, &atFull); FAILED(hr)) return hr;
  coding->quantizers = fullTrials.QuantizersAt(atFull.level);

  // Halved chroma is tried on 8-bit colour at low targets, and only where
  // the sample is its share of the image: on small images the tries cost
  // too much and tell too little.
  if (depth != SampleDepth::Byte || !std::strchr(format.channels, 'R') || target > kHalfChromaUpToDb ||
      smallImage)
    return S_OK;
  Trials halfPilot(format, depth, lib.hasAlpha, half, pilotPieces);
  Trials halfTrials(format, depth, lib.hasAlpha, half, samplePieces);
  Found atHalf;
  // At a level halved chroma keeps its steps finer, about as much as it
  // loses by halving: both meet the target near the same level.
  if (HRESULT hr = Pilot(halfPilot, atFull.level, target, &atHalf); FAILED(hr)) return hr;
  // The pilot already tells most images that halving does not pay; the
  // whole sample decides for the others.
  if (HalfOverFull(atHalf, atFull, &Found::piloted, target) >= 1.0) return S_OK;
  if (HRESULT hr = Check(halfTrials, target, smallImage, &atHalf); FAILED(hr)) return hr;
  if (HalfOverFull(atHalf, atFull, &Found::checked, target) >= kHalfChromaGain) return S_OK;
  *coding = Coding{halfTrials.QuantizersAt(atHalf.level), ChromaSampling::Half};
  return TryTwoLevelOverlap(source, area, format, lib, half, atHalf, target, coding);
}

}  // namespace vexmora::jxr
