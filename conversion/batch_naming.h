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

// True when the path's extension is one the codec table lists for a format
// we decode, whatever its content turns out to be.
bool IsImageName(std::wstring_view path);

// stem + "-N." + extension for an HD Photo extension (hdp, wdp, jxr),
// stem + "." + extension for any other target.
std::wstring OutputPathFor(std::wstring_view input, float quality, std::wstring_view targetExtension);

// Page page (from 1) of a multi-page input written to a file of its own:
// "-pN" before the output's extension, "photo-40.hdp" giving "photo-40-p2.hdp".
std::wstring PageOutputPath(std::wstring_view output, unsigned page);

// The dialog's rule: TIFF and BMP files (by any extension the codec table
// gives them) become stem-N.hdp, HD Photo files become stem.tif; any other
// name has no output.
std::optional<std::wstring> BatchOutputPath(std::wstring_view input, float quality);

// The file dialog's filter for the files the rule converts, all of them
// first, then each kind: "Image Files (*.tiff;*.tif;...)|*.tiff; *.tif; ...|
// (*.tiff;*.tif)|*.tiff; *.tif|...||".
std::wstring BatchFileFilter();

}  // namespace vexmora
