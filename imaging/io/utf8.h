// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Wide strings inside, UTF-8 at the file system boundary.
#pragma once

#include <string>
#include <string_view>

namespace vexmora {

std::string WideToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

}  // namespace vexmora
