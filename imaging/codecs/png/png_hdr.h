// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a PNG states of its samples' colours besides the samples: for HDR,
// the cICP chunk that names BT.2100 PQ, the cLLi chunk of its light levels,
// and an ICC profile for readers that know neither; for any other, the
// gAMA and cHRM chunks as an ICC profile.
//
// References:
//   PNG (Third Edition), 11.3.2.6 cICP and 11.3.2.8 cLLi: https://www.w3.org/TR/png-3/
//   ITU-T H.273 (coding-independent code points): colour primaries 9,
//     transfer characteristics 16, matrix coefficients 0
//   CTA-861.3-A (MaxCLL and MaxFALL)
//   Little CMS 2 API: https://www.littlecms.com/LittleCMS2.14%20API.pdf
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/com/interfaces.h"
#include "imaging/pixels/light_levels.h"

namespace vexmora::png {

inline constexpr char kCicpName[] = "cICP";
inline constexpr char kCllName[] = "cLLi";
// BT.2020 primaries, ST 2084 transfer, RGB, full range.
inline constexpr std::array<BYTE, 4> kCicpPq{9, 16, 0, 1};

// The cLLi chunk's data: both levels in units of 0.0001 nits, big-endian.
std::array<BYTE, 8> CllData(const LightLevels& levels);

// An RGB profile of the BT.2020 primaries (D65) whose curve is PQ's, with
// the reference white (203 nits) as the profile's white and light above it
// at white: readers that ignore cICP show the picture as an SDR screen
// would, with its highlights clipped.
HRESULT MakePqProfile(std::vector<BYTE>* profile);

// What a gAMA chunk (and a cHRM chunk, if any) state of the samples.
struct StatedColors {
  double gamma = 0;  // the file's: sample = light ^ gamma; 0 for none
  bool gray = false;
  bool chromaticities = false;
  std::array<double, 8> xy{};  // white, red, green, blue: x then y each
};

// An ICC profile that says the same: the curve light = sample ^ (1 / gamma),
// the chunk's chromaticities or else sRGB's (D65); a gray profile for gray.
HRESULT MakeStatedProfile(const StatedColors& stated, std::vector<BYTE>* profile);

}  // namespace vexmora::png
