// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Help and F1: the manual beside the executable, else the installed one,
// handed to the desktop's viewer; a box when it is missing or cannot open.

#include "tests/app/dialog_fixture.h"
#include "tests/support/test_support.h"
#include "ui/win_app.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

using HelpTest = DialogTest;

TEST_F(HelpTest, TheProgramFolderIsTheExecutables) {
  const std::wstring executable = ui::ExecutablePath();
  EXPECT_EQ(g_programDir, executable.substr(0, executable.rfind(L'/') + 1));
}

// The build renders the manual beside the executables, this test's too.
TEST_F(HelpTest, OpensTheManualBesideTheExecutable) {
  Click(IDC_OPEN_HELP);
  EXPECT_EQ(host.openedDocuments, std::vector<std::wstring>{g_programDir + L"Vexmora.pdf"});
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(HelpTest, F1OpensTheManualToo) {
  QTest::keyClick(Button(IDC_BROWSE), Qt::Key_F1);
  QTest::mouseClick(Edit(IDC_QUALITY), Qt::LeftButton);
  QTest::keyClick(Edit(IDC_QUALITY), Qt::Key_F1);
  EXPECT_EQ(host.openedDocuments.size(), 2u);
}

// The installed manual lies in share/vexmora/; a packager may have put it
// with the documentation instead, and the first of them found is opened.
TEST_F(HelpTest, FallsBackToTheInstalledManual) {
  for (const char* folder : {"share/vexmora", "share/doc/vexmora"}) {
    SCOPED_TRACE(folder);
    TempDir prefix;
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix.path() / folder);
    WriteFileBytes(prefix.path() / folder / "Vexmora.pdf", {'%', 'P', 'D', 'F'});
    g_programDir = Wide(prefix / "bin") + L"/";
    host.openedDocuments.clear();
    Click(IDC_OPEN_HELP);
    EXPECT_EQ(host.openedDocuments, std::vector<std::wstring>{Wide(prefix.path() / folder / "Vexmora.pdf")});
  }
}

TEST_F(HelpTest, AMissingManualIsReportedWithItsPlaces) {
  TempDir prefix;
  g_programDir = Wide(prefix / "bin") + L"/";
  Click(IDC_OPEN_HELP);
  EXPECT_TRUE(host.openedDocuments.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"The manual was not found. It belongs in\n" + g_programDir +
                                       L"Vexmora.pdf\nor\n" + Wide(prefix.path()) +
                                       L"/share/vexmora/Vexmora.pdf\nor\n" + Wide(prefix.path()) +
                                       L"/share/doc/vexmora/Vexmora.pdf");
  EXPECT_EQ(host.messages[0].caption, ui::AppName());
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::Warning);
}

TEST_F(HelpTest, AManualNoViewerTakesIsReported) {
  host.openSucceeds = false;
  Click(IDC_OPEN_HELP);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            L"No viewer could be started for the manual:\n" + g_programDir + L"Vexmora.pdf");
  EXPECT_TRUE(dlg.Window()->isVisible());
}

// The opener would start and fail out of sight, so it is not started.
TEST_F(HelpTest, NoPdfViewerIsReportedBeforeAnythingStarts) {
  host.hasDefaultApplication = false;
  Click(IDC_OPEN_HELP);
  EXPECT_EQ(host.defaultApplicationQueries, std::vector<std::wstring>{L"application/pdf"});
  EXPECT_TRUE(host.openedDocuments.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            L"No PDF viewer is installed to show the manual:\n" + g_programDir + L"Vexmora.pdf");
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::Warning);
  EXPECT_TRUE(dlg.Window()->isVisible());
}

}  // namespace
}  // namespace vexmora::test
