// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Draws the application icon at one size from its SVG:
// make_icon ICON.svg SIZE OUT.png [--indexed]
// (--indexed keeps at most 256 colours, for the classic 32 x 32 image).

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icon ICON.svg SIZE OUT.png [--indexed]\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s is not between 16 and 1024\n", argv[2]);
    return 2;
  }
  QSvgRenderer design(QString::fromLocal8Bit(argv[1]));
  if (!design.isValid()) {
    std::fprintf(stderr, "make_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    design.render(&painter);
  }
  const bool indexed = argc > 4 && std::strcmp(argv[4], "--indexed") == 0;
  const QImage out = indexed ? image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                             : image.convertToFormat(QImage::Format_ARGB32);
  if (!out.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
