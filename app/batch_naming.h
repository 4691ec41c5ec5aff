// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// How a batch names its outputs: beside the input, the text after the input's
// last '.' replaced, HD Photo outputs carrying the quality in hundredths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexmora {

// trunc(q * 100 + 0.5) in double from the single-precision q, so 0.35f gives
// 35; saturates at the int range instead of overflowing (NaN gives 0).
int QualitySuffixNumber(float quality);

// "-N" with N as above: "-40", "--29".
std::wstring QualitySuffix(float quality);

// The text after the last '.' of the whole path (directories included), with
// 'A'..'Z' lowered and nothing else changed; the whole path when it has no '.'.
std::wstring LoweredExtension(std::wstring_view path);

// Everything before the last '.'; empty when the path has none.
std::wstring_view Stem(std::wstring_view path);

// stem + "-N.hdp" for "hdp", stem + "." + extension for any other target.
std::wstring OutputPathFor(std::wstring_view input, float quality, std::wstring_view targetExtension);

// The dialog's rule: "tif" and "bmp" become HD Photo, "hdp" becomes TIFF;
// any other extension has no output.
std::optional<std::wstring> BatchOutputPath(std::wstring_view input, float quality);

}  // namespace vexmora
