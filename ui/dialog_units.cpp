// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <cmath>

namespace ui {
namespace {

// Scales template coordinates to pixels, rounding halves away from zero: 50 horizontal units at a
// base of 7 give 50 * 7 / 4 = 87.5, hence 88.
int Scale(int units, double base, int divisor) {
  return static_cast<int>(std::lround(units * base / divisor));
}

}  // namespace

PixelRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits base) {
  return {Scale(x, base.x, 4), Scale(y, base.y, 8), Scale(cx, base.x, 4), Scale(cy, base.y, 8)};
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Integer steps that round a half up: an alphabet 390 pixels wide gives 390 / 26 = 15, then 16 /
  // 2 = 8 for a true average of 7.5.
  return {static_cast<double>((alphabet / 26 + 1) / 2), static_cast<double>(metrics.height())};
}

// The inverse of the horizontal scaling: 70 pixels in 35 units need a base of 8. A width of zero
// gives 0.0, which never wins a maximum against a real base.
double HorizontalUnitToFit(int captionWidth, int cx) { return cx > 0 ? 4.0 * captionWidth / cx : 0.0; }

}  // namespace ui
