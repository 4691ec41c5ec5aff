// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/file_filter.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using Filters = std::vector<std::wstring>;

// Checks how a dialog filter of name and pattern pairs, parted by bars, becomes Qt name filters,
// where spaces instead of semicolons part the patterns.
TEST(QtNameFilters, TranslatesTheDialogsFilter) {
  EXPECT_EQ(QtNameFilters(L"Image Files (*.tif;*.bmp;*.hdp)|*.tif; *.bmp; *.hdp|(*.tif)|*.tif|(*.hdp)|*.hdp|"
                          L"(*.bmp)|*.bmp||"),
            (Filters{L"Image Files (*.tif *.bmp *.hdp)", L"(*.tif)", L"(*.hdp)", L"(*.bmp)"}));
}

TEST(QtNameFilters, AddsThePatternsToAPlainName) {
  EXPECT_EQ(QtNameFilters(L"All Files|*.*||"), (Filters{L"All Files (*.*)"}));
  // The name's trailing space, the space after *.gif and the empty patterns are all dropped.
  EXPECT_EQ(QtNameFilters(L"Pictures |*.png;;*.gif ;||"), (Filters{L"Pictures (*.png *.gif)"}));
}

TEST(QtNameFilters, StopsAtTheEmptyPairAndIgnoresAnUnpairedName) {
  // The name after A's pair is empty, which ends the list before B.
  EXPECT_EQ(QtNameFilters(L"A|*.a||B|*.b||"), (Filters{L"A (*.a)"}));
  EXPECT_EQ(QtNameFilters(L"A|*.a|B"), (Filters{L"A (*.a)"}));
  EXPECT_EQ(QtNameFilters(L""), Filters{});
}

}  // namespace
}  // namespace ui
