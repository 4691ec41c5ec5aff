// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Dialog units scale a layout with its font: a horizontal unit is a quarter
// of the font's average character width, a vertical one an eighth of its height.
#pragma once

class QFont;

namespace ui {

struct DialogBaseUnits {
  double x;  // average character width in pixels
  double y;  // character height in pixels
};

struct PixelRect {
  int x, y, width, height;
  bool operator==(const PixelRect&) const = default;
};

// Rounded to the nearest pixel.
PixelRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits base);

// The average width is taken over the Latin alphabet, upper and lower case,
// rounded to whole pixels as the units' home platform does.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// The horizontal unit at which a caption of captionWidth pixels fills a
// control cx units wide.
double HorizontalUnitToFit(int captionWidth, int cx);

}  // namespace ui
