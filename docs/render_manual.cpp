// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Renders the manual's HTML into a paged PDF: render_manual IN.html OUT.pdf

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_manual IN.html OUT.pdf\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "render_manual: cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  QFont font = document.defaultFont();
  font.setPointSizeF(10);
  document.setDefaultFont(font);
  document.setDefaultStyleSheet(
      QStringLiteral("h1 { font-size: 20pt; } h2 { font-size: 14pt; } "
                     "h3 { font-size: 11pt; } th { text-align: left; }"));
  document.setHtml(QString::fromUtf8(in.readAll()));

  QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
  pdf.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
  pdf.setCreator(QStringLiteral("Vexmora"));
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                QPageLayout::Millimeter));
  document.print(&pdf);
  return 0;
}
