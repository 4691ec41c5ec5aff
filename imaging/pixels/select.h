// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Choosing between two computed values without a branch, for the loops over
// blocks of pixels that the compiler does several pixels an instruction. Of
// `pick ? a : b` the compiler may move the work of a into a branch of its
// own (where floating-point work may not be done for every lane, as it
// might trap), and the loop is then left as it is; this takes both.
#pragma once

#include <bit>
#include <cstdint>

namespace vexmora {

inline float Select(bool pick, float a, float b) {
  const uint32_t mask = 0u - static_cast<uint32_t>(pick);
  return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

}  // namespace vexmora
