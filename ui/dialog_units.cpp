// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dialog_units.h"

#include <QFontMetrics>

namespace ui {
namespace {

// a * b / c rounded half away from zero; the operands here are never negative.
int MulDiv(int a, int b, int c) {
  return static_cast<int>((static_cast<long long>(a) * b * 2 + c) / (2LL * c));
}

}  // namespace

PixelRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits base) {
  return {MulDiv(x, base.x, 4), MulDiv(y, base.y, 8), MulDiv(cx, base.x, 4), MulDiv(cy, base.y, 8)};
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

}  // namespace ui
