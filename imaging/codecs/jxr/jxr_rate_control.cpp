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
#include <vector>

#include "imaging/codecs/jxr/jxr_fidelity.h"
#include "imaging/codecs/jxr/jxr_sample.h"

namespace vexmora::jxr {
namespace {

// One pixel in 48 sampled (at least 32 tiles), and one or two trials for
// most photographs (each encodes and decodes the sample), keep the whole
// encode near 1.3 plain encodes; curves with steps (images that were
// compressed before) take up to five.
constexpr UINT kSampleShare = 48;
constexpr int kMaxTrials = 5;
constexpr double kDbPerOctave = 4.5;
// Closer than the sample can tell: the sample's PSNR and the image's
// differ by about as much.
constexpr double kCloseEnoughDb = 0.3;
constexpr double kPredictableDb = 1.0;
constexpr int kPredictableFrom = 3 * kLevelsPerOctave;  // luma index 8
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

// The next level to try: between the nearest trials on either side of the
// target once there are both, else along the line through the last two
// (or at the nominal slope), at most two octaves on.
int NextLevel(const std::vector<Trial>& done, double target) {
  const Trial* finer = nullptr;    // above the target, the coarsest such
  const Trial* coarser = nullptr;  // below it, the finest such
  for (const Trial& t : done) {
    if (t.psnr >= target && (!finer || t.level > finer->level)) finer = &t;
    if (t.psnr < target && (!coarser || t.level < coarser->level)) coarser = &t;
  }
  if (finer && coarser) {
    // Kept to the middle half of the bracket, so that a step in the curve
    // cannot hold the search on one side.
    const double f = std::clamp((target - finer->psnr) / (coarser->psnr - finer->psnr), 0.25, 0.75);
    const auto level = static_cast<int>(std::lround(finer->level + f * (coarser->level - finer->level)));
    return std::clamp(level, finer->level + 1, std::max(finer->level + 1, coarser->level - 1));
  }
  const Trial& last = done.back();
  double slope = -kDbPerOctave / kLevelsPerOctave;
  if (done.size() >= 2) {
    const Trial& before = done[done.size() - 2];
    if (last.level != before.level)
      slope = std::min(-0.5 / kLevelsPerOctave, (last.psnr - before.psnr) / (last.level - before.level));
  }
  const double step =
      std::clamp((target - last.psnr) / slope, -2.0 * kLevelsPerOctave, 2.0 * kLevelsPerOctave);
  return std::clamp(static_cast<int>(std::lround(last.level + step)), kFinestLossyLevel, kMaxLevel);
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

  Sample sample;
  if (HRESULT hr = TakeSample(source, area, format.bitsPerPixel, kSampleShare, &sample); FAILED(hr)) {
    return hr;
  }
  Trials trials(format, depth, lib.hasAlpha, settings, sample);
  std::vector<Trial> done;
  int level = LevelForQuality(quality, depth);
  for (int i = 0; i < kMaxTrials; ++i) {
    Trial trial;
    if (HRESULT hr = trials.Run(level, &trial); FAILED(hr)) return hr;
    done.push_back(trial);
    if (std::abs(trial.psnr - target) < kCloseEnoughDb) break;
    level = NextLevel(done, target);
    // A first trial this close needs no second: the nominal slope is
    // right to a fifth or so. Not at fine levels, where a luma index
    // spans many levels and the curve is a staircase.
    if (done.size() == 1 && level >= kPredictableFrom && std::abs(trial.psnr - target) < kPredictableDb) {
      *quantizers = QuantizersForLevel(level, depth);
      return S_OK;
    }
    if (std::any_of(done.begin(), done.end(), [&](const Trial& t) { return t.level == level; })) break;
  }
  // The tried level nearest the target; of equals, the coarser.
  const Trial best = *std::min_element(done.begin(), done.end(), [&](const Trial& a, const Trial& b) {
    const double da = std::abs(a.psnr - target), db = std::abs(b.psnr - target);
    return da < db || (da == db && a.level > b.level);
  });
  *quantizers = QuantizersForLevel(best.level, depth);
  return S_OK;
}

}  // namespace vexmora::jxr
