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
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/test_support.h"
#include "tests/ui/qt_test_support.h"

namespace ui {
namespace {

// Runs answer on the modal window once its loop has started.
template <class Modal>
void WhenShown(std::function<void(Modal*)> answer) {
  // The zero timer is queued before the call under test blocks, so it fires inside that call's
  // modal loop. The answers may capture a test's locals by reference, because the call returns
  // only after the dialog has closed. The cast also gives null when the active modal window is of
  // another class.
  QTimer::singleShot(0, [answer] {
    auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
    ASSERT_NE(modal, nullptr);
    answer(modal);
  });
}

// Converts expected paths as UTF-8 text, so that they compare as wide strings with what the dialog
// returns.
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
  // The box is expected to have empty details, so this starts non-empty: an answer that never ran
  // would otherwise look like a pass.
  QString details = QStringLiteral("unset");
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    details = box->detailedText();
    title = box->windowTitle();
    icon = box->icon();
    parent = box->parentWidget();
    buttons = box->standardButtons();
    // Ends the modal loop ShowMessageBox waits in. Everything to check is copied out first, since
    // the box need not outlive the call.
    box->button(QMessageBox::Ok)->click();
  });
  DefaultDesktopHost().ShowMessageBox({&owner, L"Enter a number.", L"vexmora", MessageIcon::Warning, {}});
  EXPECT_EQ(text, QStringLiteral("Enter a number."));
  EXPECT_EQ(details, QString()) << "a box without details has no Show Details button";
  EXPECT_EQ(title, QStringLiteral("vexmora"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(parent, &owner);
  EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST(DefaultDesktopHost, ABoxWithoutIconHasNone) {
  // Starts as the icon the test does not expect, so a skipped answer shows up as a failure.
  QMessageBox::Icon icon = QMessageBox::Warning;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    icon = box->icon();
    box->accept();
  });
  DefaultDesktopHost().ShowMessageBox({nullptr, L"Done", L"Conversion", MessageIcon::None, {}});
  EXPECT_EQ(icon, QMessageBox::NoIcon);
}

TEST(DefaultDesktopHost, DetailsGoBehindShowDetails) {
  QString details;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    details = box->detailedText();
    box->accept();
  });
  DefaultDesktopHost().ShowMessageBox(
      {nullptr, L"Done", L"Conversion", MessageIcon::Warning, L"a.tif: no such file\nb.tif: no such file\n"});
  EXPECT_EQ(details, QStringLiteral("a.tif: no such file\nb.tif: no such file\n"));
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files must exist, because a dialog in ExistingFiles mode does not accept names it cannot
    // find.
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
    // Several names go in as quoted words in one string. They are relative, so the directory has
    // to be set first.
    dialog->selectFile(QStringLiteral("\"a.tif\" \"b.bmp\""));
    // QFileDialog's accept() is protected, hence the call by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");  // as the Open button does
  });
  const auto chosen = DefaultDesktopHost().GetOpenFileNames(
      {nullptr, L"Image Files (*.tif;*.bmp;*.hdp)|*.tif; *.bmp; *.hdp|(*.tif)|*.tif||"});
  // Each label and pattern pair of the request becomes one Qt filter, with the semicolons turned
  // into spaces: "(*.tif)|*.tif" gives just "(*.tif)".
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

// The desktop's associations live in a scratch XDG tree for these cases: one
// application there opens application/x-vexmora-test files, none opens PDF.
class DefaultApplicationTest : public ::testing::Test {
 protected:
  // A skip returns before the first Set, so TearDown, which still runs, finds nothing to restore.
  void SetUp() override {
    if (std::system("command -v xdg-mime >/dev/null") != 0) GTEST_SKIP() << "xdg-mime is not installed";
    std::filesystem::create_directories(dir_ / "data/applications");
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true "
        "%f\nMimeType=application/x-vexmora-test;\n";
    vexmora::test::WriteFileBytes(dir_ / "data/applications/viewer.desktop",
                                  std::vector<uint8_t>(entry.begin(), entry.end()));
    Set("XDG_DATA_HOME", dir_ / "home");
    Set("XDG_CONFIG_HOME", dir_ / "config");
    Set("XDG_CONFIG_DIRS", dir_ / "config");
    // Replaces the system's data folders instead of adding to them. An installed PDF viewer would
    // otherwise be found and the negative case would fail.
    Set("XDG_DATA_DIRS", dir_ / "data");
    Set("XDG_CURRENT_DESKTOP", std::nullopt);
  }
  // Puts variables back in the order they were saved, and unsets those that had no value before.
  // This relies on SetUp setting each name once: a second Set of one name would save the scratch
  // value, and that would be written last.
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  void Set(const std::string& name, const std::optional<std::filesystem::path>& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  vexmora::test::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultApplicationTest, IsFoundOnlyForATypeSomeApplicationOpens) {
  EXPECT_TRUE(DefaultDesktopHost().HasDefaultApplication(L"application/x-vexmora-test"));
  EXPECT_FALSE(DefaultDesktopHost().HasDefaultApplication(L"application/pdf"));
}

}  // namespace
}  // namespace ui
