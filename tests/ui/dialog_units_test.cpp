// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

namespace ui {
namespace {

TEST(MapDialogRect, ScalesByAQuarterCharacterAndAnEighthLine) {
  // The classic 8-point dialog font: 6 x 13 pixels.
  EXPECT_EQ(MapDialogRect(275, 9, 35, 14, {6, 13}), (PixelRect{413, 15, 53, 23}));
  EXPECT_EQ(MapDialogRect(0, 0, 320, 124, {6, 13}), (PixelRect{0, 0, 480, 202}));
  // Halves round up: 1 unit at 6 px is 1.5 px.
  EXPECT_EQ(MapDialogRect(1, 1, 3, 5, {6, 12}), (PixelRect{2, 2, 5, 8}));
  EXPECT_EQ(MapDialogRect(4, 8, 4, 8, {9, 20}), (PixelRect{9, 20, 9, 20}));
}

TEST(BaseUnitsOf, FollowTheFontsSize) {
  QFont small = QFont();
  small.setPixelSize(12);
  QFont large = small;
  large.setPixelSize(24);
  const DialogBaseUnits a = BaseUnitsOf(small);
  const DialogBaseUnits b = BaseUnitsOf(large);
  EXPECT_EQ(a.y, QFontMetrics(small).height());
  EXPECT_GT(a.x, 0);
  EXPECT_GE(b.x, 2 * a.x - 1);
  EXPECT_GE(b.y, 2 * a.y - 1);
}

}  // namespace
}  // namespace ui
