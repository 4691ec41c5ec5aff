// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Enter in a box closes the dialog once the quality passes; Esc and the close
// box close it at once; the application ends with its dialog.

#include <QTimer>

#include "app/vexmora_app.h"
#include "tests/app/dialog_fixture.h"

namespace vexmora::test {
namespace {

using ClosingTest = DialogTest;

TEST_F(ClosingTest, EnterInTheInputBoxClosesWithAGoodQuality) {
  QTest::mouseClick(Edit(IDC_INPUT_FILE), Qt::LeftButton);
  QTest::keyClick(Edit(IDC_INPUT_FILE), Qt::Key_Return);
  EXPECT_EQ(dlg.Result(), ui::IDOK);
  EXPECT_FALSE(dlg.Window()->isVisible());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ClosingTest, EnterInTheQualityBoxStoresTheQualityAndCloses) {
  Type(IDC_QUALITY, L"0.7");
  QTest::keyClick(Edit(IDC_QUALITY), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(dlg.Result(), ui::IDOK);
  EXPECT_EQ(dlg.m_quality, 0.7f);
}

TEST_F(ClosingTest, EnterWithABadQualityShowsTheMessageAndStays) {
  host.boxesTakeFocus = true;
  Type(IDC_QUALITY, L"1.5");
  QTest::keyClick(Edit(IDC_QUALITY), Qt::Key_Return);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Enter a number between 0.01 and 1.");
  EXPECT_EQ(dlg.Result(), 0);
  EXPECT_TRUE(dlg.Window()->isVisible());
  EXPECT_TRUE(Edit(IDC_QUALITY)->hasFocus());
}

TEST_F(ClosingTest, EnterOnAPresetPressesIt) {
  Button(IDC_PRESET_53DB)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(Button(IDC_PRESET_53DB), Qt::Key_Return);
  EXPECT_EQ(dlg.Result(), 0);
  EXPECT_EQ(Text(IDC_QUALITY), L"0.45");
}

TEST_F(ClosingTest, EscClosesWhateverTheBoxesHold) {
  Type(IDC_QUALITY, L"abc");
  QTest::keyClick(Edit(IDC_QUALITY), Qt::Key_Escape);
  EXPECT_EQ(dlg.Result(), ui::IDCANCEL);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ClosingTest, TheCloseBoxCloses) {
  Type(IDC_INPUT_FILE, L"/no/such/file.tif");
  EXPECT_TRUE(dlg.Window()->close());
  EXPECT_EQ(dlg.Result(), ui::IDCANCEL);
  EXPECT_EQ(dlg.m_fileCount, 0);
}

TEST(VexmoraApp, RunsTheDialogModallyInsideCOMAndEndsWithIt) {
  CVexmoraApp app;
  bool dialogShown = false;
  HRESULT comWhileShown = E_FAIL;
  // Once the modal loop runs, close its dialog as the user would.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    dialogShown = modal != nullptr && modal->windowTitle() == QStringLiteral(" Vexmora");
    comWhileShown = CoInitialize(nullptr);  // S_FALSE: COM is already there
    CoUninitialize();
    if (modal) QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(dialogShown);
  EXPECT_EQ(comWhileShown, S_FALSE);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // COM was ended again: initialising it now is the first time.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace vexmora::test
