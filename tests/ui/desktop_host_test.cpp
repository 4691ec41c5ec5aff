// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The desktop seam's Qt side: the real message box and file dialog, each
// answered from inside its own modal loop.

#include "ui/desktop_host.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>

#include "tests/support/test_support.h"
#include "tests/ui/qt_test_support.h"

namespace ui {
namespace {

// Runs answer on the modal window once its loop has started.
template <class Modal>
void WhenShown(std::function<void(Modal*)> answer) {
  QTimer::singleShot(0, [answer] {
    auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
    ASSERT_NE(modal, nullptr);
    answer(modal);
  });
}

std::wstring Wide(const std::filesystem::path& path) {
  return QString::fromStdString(path.string()).toStdWString();
}

TEST(DefaultDesktopHost, ShowsAModalBoxWithOneOkButton) {
  QWidget owner;
  ASSERT_TRUE(vexmora::test::ActivateWindow(&owner));
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
  QMessageBox::StandardButtons buttons;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    parent = box->parentWidget();
    buttons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  DefaultDesktopHost().ShowMessageBox({&owner, L"Enter a number.", L"vexmora", MessageIcon::Warning});
  EXPECT_EQ(text, QStringLiteral("Enter a number."));
  EXPECT_EQ(title, QStringLiteral("vexmora"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(parent, &owner);
  EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST(DefaultDesktopHost, ABoxWithoutIconHasNone) {
  QMessageBox::Icon icon = QMessageBox::Warning;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    icon = box->icon();
    box->accept();
  });
  DefaultDesktopHost().ShowMessageBox({nullptr, L"Done", L"Conversion", MessageIcon::None});
  EXPECT_EQ(icon, QMessageBox::NoIcon);
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.tif", "b.bmp", "c.hdp", "d.png"})
      vexmora::test::WriteFileBytes(dir / name, {0});
  }
  vexmora::test::TempDir dir;
};

TEST_F(FileDialogTest, OffersTheFiltersAndReturnsTheChosenFiles) {
  QStringList filters;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    mode = dialog->fileMode();
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    dialog->selectFile(QStringLiteral("\"a.tif\" \"b.bmp\""));
    QMetaObject::invokeMethod(dialog, "accept");  // as the Open button does
  });
  const auto chosen = DefaultDesktopHost().GetOpenFileNames(
      {nullptr, L"Image Files (*.tif;*.bmp;*.hdp)|*.tif; *.bmp; *.hdp|(*.tif)|*.tif||"});
  EXPECT_EQ(filters,
            (QStringList{QStringLiteral("Image Files (*.tif *.bmp *.hdp)"), QStringLiteral("(*.tif)")}));
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, (std::vector<std::wstring>{Wide(dir / "a.tif"), Wide(dir / "b.bmp")}));
}

TEST_F(FileDialogTest, ACancelReturnsNothing) {
  WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_FALSE(DefaultDesktopHost().GetOpenFileNames({nullptr, L"(*.tif)|*.tif||"}).has_value());
}

}  // namespace
}  // namespace ui
