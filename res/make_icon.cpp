// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Draws the application icon at one size: make_icon SIZE OUT.png [--indexed]
// (--indexed keeps at most 256 colours, for the classic 32 x 32 image).

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstring>

namespace {

// The design on a 256-unit square: a photograph (sky, sun, hills) turning
// into a tile of HD Photo's macroblocks, joined by an arrow.
void Paint(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);

  QLinearGradient back(0, 0, 0, 256);
  back.setColorAt(0, QColor(0x2a, 0x6f, 0xdb));
  back.setColorAt(1, QColor(0x14, 0x3d, 0x8c));
  p.setBrush(back);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

  // The photograph, upper left.
  const QRectF photo(32, 36, 120, 96);
  p.setBrush(QColor(0xf4, 0xf7, 0xfb));
  p.drawRoundedRect(photo, 10, 10);
  p.setBrush(QColor(0xff, 0xc4, 0x3d));
  p.drawEllipse(QPointF(122, 64), 13, 13);
  QPainterPath hills;
  hills.moveTo(40, 124);
  hills.lineTo(76, 78);
  hills.lineTo(100, 104);
  hills.lineTo(114, 90);
  hills.lineTo(144, 124);
  hills.closeSubpath();
  p.setBrush(QColor(0x3b, 0xa5, 0x5c));
  p.drawPath(hills);

  // The arrow, from the photograph to the tile.
  p.setBrush(QColor(0xff, 0xff, 0xff));
  QPainterPath arrow;
  arrow.moveTo(92, 154);
  arrow.lineTo(124, 154);
  arrow.lineTo(124, 138);
  arrow.lineTo(156, 164);
  arrow.lineTo(124, 190);
  arrow.lineTo(124, 174);
  arrow.lineTo(92, 174);
  arrow.closeSubpath();
  p.drawPath(arrow);

  // The tile of blocks, lower right.
  const QColor blocks[4] = {QColor(0xff, 0x8a, 0x3d), QColor(0xff, 0xc4, 0x3d), QColor(0x3b, 0xa5, 0x5c),
                            QColor(0x9f, 0xd8, 0xff)};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      p.setBrush(blocks[row * 2 + column]);
      p.drawRoundedRect(QRectF(166 + column * 34, 140 + row * 34, 30, 30), 5, 5);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icon SIZE OUT.png [--indexed]\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s is not between 16 and 1024\n", argv[1]);
    return 2;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.scale(size / 256.0, size / 256.0);
    Paint(painter);
  }
  const bool indexed = argc > 3 && std::strcmp(argv[3], "--indexed") == 0;
  const QImage out = indexed ? image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                             : image.convertToFormat(QImage::Format_ARGB32);
  if (!out.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
