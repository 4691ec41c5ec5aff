// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Numbers in edit boxes: read and written with '.' as the decimal point,
// whatever the user's locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

// The decimal number at the start of text: leading white space skipped, then
// an optional sign, digits with an optional '.', an optional exponent; the
// rest ignored. "inf", "nan", hexadecimal and text without digits are not
// numbers. A value beyond the float range becomes the largest float of its sign.
std::optional<float> ParseLeadingFloat(std::wstring_view text);

// printf's "%.*g" and "%.*f", without the locale's decimal point.
std::wstring FormatGeneral(double value, int precision);
std::wstring FormatFixed(double value, int decimals);

}  // namespace ui
