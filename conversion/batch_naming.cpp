// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/batch_naming.h"

#include <climits>
#include <cmath>
#include <vector>

#include "imaging/codec_registry.h"

namespace vexmora {
namespace {

// Derives output paths from input paths by text alone, without touching the disk. The text after
// the last '.' picks a codec entry, the entry's container picks a row of kBatchRules, and that
// row's extension goes onto the stem. The file dialog's filter is built from the same rows, so
// what it offers and what the batch converts stay in step.
const CodecEntry* CodecOfName(std::wstring_view path) { return FindCodecByExtension(LoweredExtension(path)); }

// The rule by container: what each kind of input becomes.
struct BatchRule {
  GUID input;
  const wchar_t* outputExtension;
};
constexpr BatchRule kBatchRules[] = {
    {GUID_ContainerFormatTiff, L"hdp"}, {GUID_ContainerFormatBmp, L"hdp"}, {GUID_ContainerFormatWmp, L"tif"}};

// "*.tiff;*.tif" with separator ";", or "*.tiff; *.tif" with "; ".
std::wstring Patterns(const std::vector<std::wstring>& extensions, std::wstring_view separator) {
  std::wstring patterns;
  for (const std::wstring& extension : extensions) {
    if (!patterns.empty()) patterns += separator;
    patterns += L"*." + extension;
  }
  return patterns;
}

}  // namespace

int QualitySuffixNumber(float quality) {
  // Adding 0.5 before truncating rounds positive values to the nearest, but moves negative ones
  // towards zero: -0.3f gives about -29.5, hence -29.
  const double n = std::trunc(static_cast<double>(quality) * 100.0 + 0.5);
  // NaN fails both range tests below and would reach the cast, which is undefined for it as for
  // values outside int.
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

bool IsImageName(std::wstring_view path) {
  const CodecEntry* codec = CodecOfName(path);
  return codec && codec->createDecoder;
}

std::wstring OutputPathFor(std::wstring_view input, float quality, std::wstring_view targetExtension) {
  std::wstring output(Stem(input));
  const CodecEntry* target = FindCodecByExtension(targetExtension);
  // An extension with no codec entry gets no quality suffix. "photo.tif" at 0.4 becomes
  // "photo-40.hdp" for target "hdp".
  if (target && target->containerFormat == GUID_ContainerFormatWmp) output += QualitySuffix(quality);
  output += L'.';
  output += targetExtension;
  return output;
}

std::wstring PageOutputPath(std::wstring_view output, unsigned page) {
  const size_t dot = output.rfind(L'.');
  const std::wstring_view stem = dot == std::wstring_view::npos ? output : output.substr(0, dot);
  // The extension keeps its dot, so a name without one just gains the suffix: "scan" for page 2
  // gives "scan-p2".
  const std::wstring_view extension =
      dot == std::wstring_view::npos ? std::wstring_view() : output.substr(dot);
  return std::wstring(stem) + L"-p" + std::to_wstring(page) + std::wstring(extension);
}

std::optional<std::wstring> BatchOutputPath(std::wstring_view input, float quality) {
  const CodecEntry* codec = CodecOfName(input);
  if (!codec) return std::nullopt;
  for (const BatchRule& rule : kBatchRules) {
    // Comparing containers rather than extensions lets every spelling a codec lists share one row.
    if (rule.input == codec->containerFormat) return OutputPathFor(input, quality, rule.outputExtension);
  }
  return std::nullopt;
}

std::wstring BatchFileFilter() {
  std::vector<std::wstring> all;
  std::wstring kinds;
  for (const BatchRule& rule : kBatchRules) {
    const CodecEntry* codec = FindCodecByContainer(rule.input);
    if (!codec) continue;
    const std::vector<std::wstring> extensions = CodecExtensions(*codec);
    all.insert(all.end(), extensions.begin(), extensions.end());
    // Each kind adds a label, '|', its patterns and a closing '|'.
    kinds += L"(" + Patterns(extensions, L";") + L")|" + Patterns(extensions, L"; ") + L"|";
  }
  // Put together after the loop because the first entry needs every kind's extensions. kinds
  // already ends in '|', so the last one here makes the double bar that ends the filter.
  return L"Image Files (" + Patterns(all, L";") + L")|" + Patterns(all, L"; ") + L"|" + kinds + L"|";
}

}  // namespace vexmora
