// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/terminal_text.h"

#include <cstdint>

namespace vexmora::cli {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] and its code point;
// 0 when the bytes there are not one.
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length;
  // The smallest code point that needs this many bytes. A lower result is an overlong form, such
  // as C0 AF for '/', and is refused at the end.
  uint32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end of text is never read past it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    codePoint = codePoint << 6 | (byte(i + k) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(uint32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = Utf8Sequence(text, i, codePoint);
    if (length == 0) {
      // Just one byte is consumed, so decoding resumes at the next one and valid text after a
      // stray byte survives.
      AppendEscaped(out, text.substr(i, 1));
      ++i;
      continue;
    }
    // Doubled so that a name holding the literal characters \x1b differs from one holding the byte
    // 0x1B.
    if (codePoint == '\\') {
      out += "\\\\";
    } else if (IsControl(codePoint)) {
      // A C1 control takes two bytes in UTF-8, so U+009B comes out as \xc2\x9b.
      AppendEscaped(out, text.substr(i, length));
    } else {
      out += text.substr(i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace vexmora::cli
