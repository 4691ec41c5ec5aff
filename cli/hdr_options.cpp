// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/hdr_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace vexmora::cli {
namespace {

// Turns the text of the HDR options into settings, and the report on a frame into the line
// --verbose shows. Each setter checks its value first and writes to options only when it passes,
// so a refused value leaves the settings as they were. SetSdrWhite, SetPeak and SetExposure read
// theirs through Number, which takes a finite float that fills the whole text. DescribeHdrFrame
// joins what DescribeHdrAction says of the brightness with notes on what the output could not
// hold.
std::optional<float> Number(const std::string& text) {
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so end catches "200nits"; it also reads
  // "inf" and "nan", which isfinite refuses.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

const char* MeaningName(const ColorMeaning& meaning) {
  // The PQ transfer is tested first, so a PQ image is named as such whatever its referral.
  if (meaning.transfer == Transfer::Pq) return "PQ BT.2100";
  return meaning.referral == Referral::Scene ? "scene-linear" : "scRGB";
}

std::string DescribeHdrAction(const HdrFrameReport& report) {
  const ToneMapReport& t = report.toneMap;
  switch (report.action) {
    case HdrAction::ToneMapped:
    case HdrAction::PlainEncode: {
      // Levels of scene-referred images are not in nits, so their figures go without a unit.
      const char* unit = t.meaning.referral == Referral::Scene ? "" : " nits";
      char text[256];
      // The share is a fraction: 0.175 prints as 17.5 %.
      std::snprintf(text, sizeof text,
                    "HDR %s, peak %.4g%s, %.1f %% above SDR white %.4g%s: ", MeaningName(t.meaning), t.peak,
                    unit, 100.0 * t.shareAboveWhite, t.sdrWhite, unit);
      std::string line = text;
      line += report.action == HdrAction::ToneMapped
                  ? std::string("tone mapped (") + ToneMapOperatorName(t.op) + ")"
                  : std::string("not above SDR white, encoded as it is");
      if (t.nonFinite) line += "; " + std::to_string(t.nonFinite) + " NaN or infinite samples replaced";
      return line;
    }
    case HdrAction::Linearised:
      return "HDR PQ BT.2100, decoded to linear scRGB";
    case HdrAction::Kept:
      return "HDR, kept as HDR";
    case HdrAction::EncodedAsPq:
      return "HDR, written as BT.2100 PQ";
    case HdrAction::None:
      break;
  }
  return "not HDR";
}
}  // namespace

std::string ToneMapOperatorList() {
  std::string names;
  for (ToneMapOperator op : kToneMapOperators) {
    if (!names.empty()) names += ", ";
    names += ToneMapOperatorName(op);
  }
  return names;
}

std::string SetToneMapOperator(const std::string& value, HdrOptions& options) {
  const auto op = ToneMapOperatorNamed(value);
  if (!op) return "--tonemap " + value + ": not one of " + ToneMapOperatorList();
  options.toneMap.op = *op;
  return {};
}

std::string SetSdrWhite(const std::string& value, HdrOptions& options) {
  const auto nits = Number(value);
  // Both ends are accepted. The message spells the range out, so it has to change with the two
  // constants.
  if (!nits || *nits < kMinSdrWhiteNits || *nits > kMaxSdrWhiteNits)
    return "--sdr-white " + value + ": not a number of nits from 80 to 480";
  options.toneMap.sdrWhite = *nits;
  return {};
}

std::string SetPeak(const std::string& value, HdrOptions& options) {
  if (value == "auto") {
    // 0 stands for auto in the settings, which is why a typed 0 is refused below.
    options.toneMap.peak = 0.0f;
    return {};
  }
  const auto nits = Number(value);
  if (!nits || *nits <= 0.0f) return "--peak " + value + ": not auto or a number above 0";
  options.toneMap.peak = *nits;
  return {};
}

std::string SetExposure(const std::string& value, HdrOptions& options) {
  const auto stops = Number(value);
  if (!stops || std::fabs(*stops) > 20.0f)
    return "--exposure " + value + ": not a number of stops from -20 to 20";
  options.toneMap.exposureStops = *stops;
  return {};
}

std::string SetGamut(const std::string& value, HdrOptions& options) {
  if (value != "desaturate" && value != "clip") return "--gamut " + value + ": not desaturate or clip";
  options.toneMap.gamut = value == "clip" ? GamutMapping::Clip : GamutMapping::Desaturate;
  return {};
}

std::string SetDepth(const std::string& value, HdrOptions& options) {
  if (value != "8" && value != "16") return "--depth " + value + ": not 8 or 16";
  options.depth = value == "8" ? 8 : 16;
  return {};
}

std::string DescribeHdrFrame(const HdrFrameReport& report) {
  std::vector<std::string> notes;
  if (report.action != HdrAction::None) notes.push_back(DescribeHdrAction(report));
  if (report.alphaFlattened) notes.push_back("transparency flattened: the output format holds no alpha");
  if (report.partialAlphaOpaque) {
    notes.push_back(
        "partly transparent pixels made opaque: the output format holds only clear or opaque pixels");
  }
  if (report.timingDropped) {
    notes.push_back("animation delays and loop count dropped: the output format holds no timing");
  }
  // Only a frame that is not HDR and has nothing to note gets here with no notes, and the action
  // text is then "not HDR". One that is not HDR but lost its transparency gets just the note on
  // that.
  if (notes.empty()) return DescribeHdrAction(report);
  std::string line = notes[0];
  for (size_t i = 1; i < notes.size(); ++i) line += "; " + notes[i];
  return line;
}

}  // namespace vexmora::cli
