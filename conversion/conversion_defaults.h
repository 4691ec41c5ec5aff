// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The qualities the dialog and the command line share: the defaults, the
// range a user may type, and the eight presets.
#pragma once

#include <array>
#include <string_view>

namespace vexmora {

inline constexpr float kDefaultQuality = 0.4f;
inline constexpr float kMinQuality = 0.01f;
inline constexpr float kMaxQuality = 1.0f;
// The encoder settings of every batch conversion but the quality.
inline constexpr bool kBatchLossless = false;
inline constexpr float kBatchCompressionQuality = 0.5f;

struct QualityPreset {
  std::string_view caption;  // the button's: "35dB"
  float quality;
};

// In the order the buttons read, left to right.
inline constexpr std::array<QualityPreset, 8> kQualityPresets{{{"35dB", 0.15f},
                                                               {"38dB", 0.20f},
                                                               {"41dB", 0.25f},
                                                               {"44dB", 0.30f},
                                                               {"47dB", 0.35f},
                                                               {"50dB", 0.40f},
                                                               {"53dB", 0.45f},
                                                               {"56dB", 0.50f}}};

// A preset's quality by its caption; an unknown caption does not compile.
consteval float PresetQuality(std::string_view caption) {
  for (const QualityPreset& preset : kQualityPresets) {
    if (preset.caption == caption) return preset.quality;
  }
  throw "no such preset";
}

}  // namespace vexmora
