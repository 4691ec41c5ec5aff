// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Small ICC profiles for tests that read only a profile's description.
#pragma once

#include <string>

#include "imaging/pixels/color_context.h"

namespace vexmora::test {

// A profile whose only tag is a description: ICC v2 'desc' (ASCII) or v4
// 'mluc' (UTF-16BE).
inline IccProfile ProfileDescribedAs(const std::string& text, bool multiLocalized = false) {
  const auto put32 = [](IccProfile& p, size_t at, size_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  IccProfile p(128 + 4 + 12);
  put32(p, 128, 1);
  put32(p, 132, 0x64657363);  // 'desc'
  put32(p, 136, p.size());
  const size_t tag = p.size();
  if (multiLocalized) {
    p.resize(tag + 28 + 2 * text.size());
    put32(p, tag, 0x6d6c7563);  // 'mluc'
    put32(p, tag + 8, 1);
    put32(p, tag + 12, 12);
    put32(p, tag + 20, 2 * text.size());
    put32(p, tag + 24, 28);
    for (size_t i = 0; i < text.size(); ++i) p[tag + 28 + 2 * i + 1] = static_cast<uint8_t>(text[i]);
  } else {
    p.resize(tag + 12 + text.size() + 1);
    put32(p, tag, 0x64657363);
    put32(p, tag + 8, text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) p[tag + 12 + i] = static_cast<uint8_t>(text[i]);
  }
  put32(p, 140, p.size() - tag);
  return p;
}

}  // namespace vexmora::test
