// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/file_filter.h"

namespace ui {
namespace {

// Rewrites a bar-separated filter string as Qt name filters, taking the parts in pairs and joining
// each pair's patterns with spaces. Split and Trimmed return views into the caller's text, which
// must outlive them; the finished filters are copies. Split keeps empty parts, and the loop over
// pairs relies on that to see the end of the list.
std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::wstring_view::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::wstring_view Trimmed(std::wstring_view text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring_view::npos) return {};
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

}  // namespace

std::vector<std::wstring> QtNameFilters(std::wstring_view filter) {
  std::vector<std::wstring> filters;
  const std::vector<std::wstring_view> parts = Split(filter, L'|');
  // "TIFF|*.tif||" splits into "TIFF", "*.tif", "" and "", so the second pair has an empty name
  // and stops the loop. A last part without a partner is ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::wstring_view shown = parts[i];
    if (shown.empty()) break;  // the "||" that ends the list
    std::wstring patterns;
    for (std::wstring_view pattern : Split(parts[i + 1], L';')) {
      pattern = Trimmed(pattern);
      if (pattern.empty()) continue;
      if (!patterns.empty()) patterns += L' ';
      patterns += pattern;
    }
    // Only a group at the very end is cut, from its last opening parenthesis: "Scans (old)
    // (*.tif)" keeps "Scans (old) ".
    if (shown.ends_with(L')')) {
      const size_t open = shown.rfind(L'(');
      if (open != std::wstring_view::npos) shown = shown.substr(0, open);
    }
    std::wstring name(shown);
    // The cut usually leaves the space before the parenthesis, so one is added only where it is
    // lacking.
    if (!name.empty() && name.back() != L' ') name += L' ';
    filters.push_back(name + L"(" + patterns + L")");
  }
  return filters;
}

}  // namespace ui
