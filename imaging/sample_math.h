// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Sample encodings the format converter crosses: half floats and the sRGB
// transfer between encoded integers and linear (scRGB) light.
#pragma once

#include <cstdint>

namespace vexmora {

float HalfToFloat(uint16_t half);
// Rounds to nearest even; overflow gives infinity, NaN stays NaN.
uint16_t FloatToHalf(float value);

// encoded in [0, 1] to linear light.
double SrgbToLinear(double encoded);
// And back, to within 2e-6: input clamped to [0, 1]; NaN gives 0.
float LinearToSrgb(float linear);

// Linear light of every 8-bit (256 entries) and 16-bit (65536) code.
const float* SrgbToLinearTable8();
const float* SrgbToLinearTable16();

// Linear light to the nearest code; NaN and negatives give 0.
uint8_t LinearToSrgb8(float linear);
uint16_t LinearToSrgb16(float linear);

}  // namespace vexmora
