// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dropped_files.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// Checks how a list of dropped URLs becomes wide-string paths: file URLs without a host or with
// localhost are kept in list order, while a web URL and a file on another host are left out.
TEST(LocalPathsOf, KeepsLocalFilesAndFoldersInOrder) {
  const QList<QUrl> urls = {QUrl(QStringLiteral("file:///tmp/b.bmp")),
                            QUrl(QStringLiteral("https://example.org/a.tif")),
                            QUrl(QStringLiteral("file:///tmp/folder")),
                            QUrl(QStringLiteral("file://otherhost/share/c.tif")),
                            QUrl(QStringLiteral("file://localhost/tmp/d.hdp")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/\u00e9t\u00e9 #1.tif"))};
  EXPECT_EQ(LocalPathsOf(urls), (std::vector<std::wstring>{L"/tmp/b.bmp", L"/tmp/folder", L"/tmp/d.hdp",
                                                           L"/tmp/\u00e9t\u00e9 #1.tif"}));
}

TEST(LocalPathsOf, TakesLongPathsWhole) {
  // 5 + 600 + 4 = 609 characters, so a path cut off at a buffer of a few hundred would not compare
  // equal.
  const QString longPath = QStringLiteral("/tmp/") + QString(600, QLatin1Char('x')) + QStringLiteral(".tif");
  const std::vector<std::wstring> paths = LocalPathsOf({QUrl::fromLocalFile(longPath)});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], longPath.toStdWString());
}

}  // namespace
}  // namespace ui
