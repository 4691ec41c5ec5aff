// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// File dialog filters given the class library's way, as one string of
// "shown|patterns|shown|patterns||" with patterns separated by ';'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui {

// One Qt name filter per pair: "Image Files (*.tif;*.bmp;*.hdp)" with
// "*.tif; *.bmp; *.hdp" becomes "Image Files (*.tif *.bmp *.hdp)", the
// patterns replacing a parenthesised group that ends the shown text.
std::vector<std::wstring> QtNameFilters(std::wstring_view filter);

}  // namespace ui
