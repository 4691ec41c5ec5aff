// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// CVexmoraDlg open on the offscreen platform, with the desktop seam scripted,
// and the gestures the tests make on it.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/vexmora_dlg.h"
#include "imaging/com/com.h"
#include "tests/ui/qt_test_support.h"
#include "tests/ui/scripted_desktop_host.h"

namespace vexmora::test {

// COM for the test's lifetime, as the application has it around its dialog.
struct ComApartment {
  ComApartment() { CoInitialize(nullptr); }
  ~ComApartment() { CoUninitialize(); }
};

inline std::wstring Wide(const std::filesystem::path& path) {
  return QString::fromStdString(path.string()).toStdWString();
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg.Create();
    ASSERT_TRUE(ActivateWindow(dlg.Window()));
  }

  QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(dlg.ControlWidget(id)); }
  QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dlg.ControlWidget(id)); }
  QLabel* Label(int id) const { return qobject_cast<QLabel*>(dlg.ControlWidget(id)); }
  std::wstring Text(int id) const {
    if (QLineEdit* edit = Edit(id)) return edit->text().toStdWString();
    return Label(id)->text().toStdWString();
  }

  // Clicks into a box, replaces its text as the user would, and stays there.
  void Type(int id, const std::wstring& text) {
    QTest::mouseClick(Edit(id), Qt::LeftButton);
    Edit(id)->selectAll();
    QTest::keyClick(Edit(id), Qt::Key_Delete);
    QTest::keyClicks(Edit(id), QString::fromStdWString(text));
  }
  // Leaves the focused box with Tab.
  void Tab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
  void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
  bool Drop(const std::vector<std::wstring>& paths) {
    QList<QUrl> urls;
    for (const std::wstring& path : paths) urls << QUrl::fromLocalFile(QString::fromStdWString(path));
    return DropUrls(dlg.Window(), urls);
  }
  std::vector<std::wstring> Selection() const {
    return std::vector<std::wstring>(dlg.m_files.begin(), dlg.m_files.begin() + dlg.m_fileCount);
  }

  ComApartment com;
  ScriptedDesktopHost host;
  CVexmoraDlg dlg{host};
};

}  // namespace vexmora::test
