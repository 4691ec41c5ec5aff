// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/batch_naming.h"

#include <climits>
#include <cmath>

namespace vexmora {

// Works out a batch output's path from the input's text and the quality alone; no file is opened
// or tested. BatchOutputPath chooses the target from the lowered extension, and OutputPathFor
// joins the stem, a quality suffix for HD Photo targets, and the new extension.
int QualitySuffixNumber(float quality) {
  const double n = std::trunc(static_cast<double>(quality) * 100.0 + 0.5);
  // Tested ahead of the range checks: NaN compares false with both limits and would reach the
  // cast, where its conversion is undefined.
  if (std::isnan(n)) return 0;
  if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (n <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(n);
}

std::wstring QualitySuffix(float quality) { return L"-" + std::to_wstring(QualitySuffixNumber(quality)); }

std::wstring LoweredExtension(std::wstring_view path) {
  const size_t dot = path.rfind(L'.');
  std::wstring extension(dot == std::wstring_view::npos ? path : path.substr(dot + 1));
  for (wchar_t& c : extension) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return extension;
}

std::wstring_view Stem(std::wstring_view path) {
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring_view::npos ? std::wstring_view() : path.substr(0, dot);
}

std::wstring OutputPathFor(std::wstring_view input, float quality, std::wstring_view targetExtension) {
  std::wstring output(Stem(input));
  if (targetExtension == L"hdp") output += QualitySuffix(quality);
  output += L'.';
  output += targetExtension;
  return output;
}

std::optional<std::wstring> BatchOutputPath(std::wstring_view input, float quality) {
  const std::wstring extension = LoweredExtension(input);
  // The lowered copy only picks the branch; the stem comes from the input itself, so "Scans/A.TIF"
  // at 0.35f gives "Scans/A-35.hdp".
  if (extension == L"tif" || extension == L"bmp") return OutputPathFor(input, quality, L"hdp");
  if (extension == L"hdp") return OutputPathFor(input, quality, L"tif");
  return std::nullopt;
}

}  // namespace vexmora
