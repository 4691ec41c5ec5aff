// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/file_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <filesystem>

#include "tests/support/test_support.h"

namespace ui {
namespace {

// Checks, on real files in a temporary directory, which paths count as openable for reading:
// regular files pass, even empty or deeply nested ones, while folders, pipes, missing files and
// malformed paths fail. Wide turns a filesystem path into the wide string that the tested function
// takes.
std::wstring Wide(const std::filesystem::path& path) {
  return QString::fromStdString(path.string()).toStdWString();
}

TEST(TestOpenForReading, AcceptsOnlyExistingRegularFiles) {
  vexmora::test::TempDir dir;
  vexmora::test::WriteFileBytes(dir / "a.tif", {1, 2, 3});
  vexmora::test::WriteFileBytes(dir / "\u00e9t\u00e9.bmp", {});
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  EXPECT_TRUE(TestOpenForReading(Wide(dir / "a.tif")));
  EXPECT_TRUE(TestOpenForReading(Wide(dir / "\u00e9t\u00e9.bmp")));
  EXPECT_FALSE(TestOpenForReading(Wide(dir / "folder")));
  EXPECT_FALSE(TestOpenForReading(Wide(dir / "missing.tif")));
  EXPECT_FALSE(TestOpenForReading(Wide(dir / "pipe")));  // and does not wait for a writer
  EXPECT_FALSE(TestOpenForReading(L""));
  // Cut at the embedded null, this path would name the existing a.tif and pass.
  EXPECT_FALSE(TestOpenForReading(Wide(dir / "a.tif") + std::wstring(1, L'\0') + L"x"));
}

TEST(TestOpenForReading, HasNoPathLengthLimit) {
  vexmora::test::TempDir dir;
  std::filesystem::path deep = dir.path();
  // Each name stays short enough for one path component; together they add 6 * 61 = 366 characters
  // with their separators.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  vexmora::test::WriteFileBytes(deep / "photo.tif", {0});
  ASSERT_GT((deep / "photo.tif").string().size(), 360u);
  EXPECT_TRUE(TestOpenForReading(Wide(deep / "photo.tif")));
}

}  // namespace
}  // namespace ui
