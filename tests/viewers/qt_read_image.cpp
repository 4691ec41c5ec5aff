// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// qt_read_image [--size WxH] [--size-first] INPUT OUTPUT: INPUT read as a Qt
// program reads it (QImageReader, the plugins of QT_PLUGIN_PATH),
// optionally scaled by the reader; OUTPUT gets "WIDTH HEIGHT\n" and the
// RGBA8888 rows. With --size-first the reader is asked for the image's size
// and then whether it can read, as gwenview asks, before it reads; a file
// it refuses must be where it was. Built for
// Qt 6 and for Qt 5, so a test sees what each gives. Exit status 1, with
// the reader's reason on standard error, when nothing was read.

#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  QSize size;
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "--size") == 0) {
    int width = 0, height = 0;
    if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
    size = QSize(width, height);
    arg = 3;
  }
  const bool sizeFirst = argc > arg && std::strcmp(argv[arg], "--size-first") == 0;
  if (sizeFirst) ++arg;
  if (argc - arg != 2) return 2;
  QImageReader reader(QString::fromLocal8Bit(argv[arg]));
  if (sizeFirst && (!reader.size().isValid() || !reader.canRead())) {
    std::fprintf(stderr, "no size, or nothing to read after the size: %s\n",
                 reader.errorString().toLocal8Bit().constData());
    // The file is left for another reader where it was.
    if (reader.device() && reader.device()->pos() != 0)
      std::fprintf(stderr, "the plugin moved the file to %lld\n",
                   static_cast<long long>(reader.device()->pos()));
    return 1;
  }
  if (size.isValid()) reader.setScaledSize(size);
  const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) {
    std::fprintf(stderr, "%s\n", reader.errorString().toLocal8Bit().constData());
    return 1;
  }
  FILE* out = std::fopen(argv[arg + 1], "wb");
  if (!out) return 1;
  std::fprintf(out, "%d %d\n", image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) std::fwrite(image.constScanLine(y), 4, size_t(image.width()), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
