// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Renders the manual's HTML into a paged PDF: render_manual IN.html OUT.pdf
// [FIGURES], where FIGURES is the folder its images are read from.
// Two runs give the same bytes: fonts are written in a fixed order, and the
// creation date is SOURCE_DATE_EPOCH's where that is set.

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHashSeed>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

std::optional<QDateTime> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long seconds = std::strtoll(text, &end, 10);
  if (*end != '\0' || seconds < 0) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Qt stamps the time of writing as D:yyyyMMddHHmmss followed by Z in UTC;
// the stamp is overwritten in place, so the cross-reference offsets hold.
void StampCreationDate(QByteArray* pdf, const QDateTime& when) {
  const QByteArray key = "/CreationDate (D:";
  const qsizetype at = pdf->indexOf(key);
  const QByteArray stamp = when.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
  if (at < 0 || at + key.size() + stamp.size() >= pdf->size() ||
      pdf->at(at + key.size() + stamp.size()) != 'Z')
    return;
  pdf->replace(at + key.size(), stamp.size(), stamp);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's hashes would otherwise order the embedded fonts anew each run, and
  // the time stamp keeps one length only in UTC.
  QHashSeed::setDeterministicGlobalSeed();
  setenv("TZ", "UTC", 1);
  tzset();
  QGuiApplication application(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: render_manual IN.html OUT.pdf [FIGURES]\n");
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
  if (argc == 4)
    document.setBaseUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3]) + QStringLiteral("/")));
  document.setHtml(QString::fromUtf8(in.readAll()));

  QBuffer rendered;
  rendered.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&rendered);
    pdf.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    pdf.setCreator(QStringLiteral("Vexmora"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                  QPageLayout::Millimeter));
    document.print(&pdf);
  }
  QByteArray bytes = rendered.data();
  if (const std::optional<QDateTime> when = SourceDateEpoch()) StampCreationDate(&bytes, *when);

  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
      !out.flush()) {
    std::fprintf(stderr, "render_manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
