// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/float_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <charconv>

namespace ui {
namespace {

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Length of the decimal number at the start of text, 0 when there is none.
size_t NumberLength(std::wstring_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
  if (text.substr(i, 2) == L"0x" || text.substr(i, 2) == L"0X") return 0;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == L'.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
    const size_t beforeExponent = i++;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
    if (digits() == 0) i = beforeExponent;  // "1e" is 1 followed by text
  }
  return i;
}

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

std::wstring Widen(const char* first, const char* last) { return std::wstring(first, last); }

}  // namespace

std::optional<float> ParseLeadingFloat(std::wstring_view text) {
  size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  text.remove_prefix(start);
  const size_t length = NumberLength(text);
  if (length == 0) return std::nullopt;
  // Every character of the number is ASCII, so narrowing keeps it.
  const std::string ascii(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  const double value = strtod_l(ascii.c_str(), nullptr, CLocale());
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

std::wstring FormatGeneral(double value, int precision) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return error == std::errc() ? Widen(buffer, end) : std::wstring();
}

std::wstring FormatFixed(double value, int decimals) {
  char buffer[400];  // the largest double written out in full, and its decimals
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? Widen(buffer, end) : std::wstring();
}

}  // namespace ui
