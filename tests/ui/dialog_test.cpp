// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The dialog base with a small template of its own: layout, tab order, the
// message table, data exchange, Enter, Esc, F1 and drops.

#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/ui/qt_test_support.h"
#include "tests/ui/scripted_desktop_host.h"
#include "ui/data_exchange.h"
#include "ui/dialog_units.h"

namespace ui {
namespace {

using vexmora::test::ActivateWindow;
using vexmora::test::ScriptedDesktopHost;

constexpr int kName = 10;
constexpr int kValue = 11;
constexpr int kApply = 20;
constexpr int kOther = 21;
constexpr int kLabel = 30;

// The order matters to the tests as much as the positions. Apply comes first although it lies
// below the Name box, so tab order can be told from layout, and the group box comes before the
// kLabel text that lies inside its frame.
constexpr ControlTemplate kControls[] = {
    {kApply, ControlKind::PushButton, L"Apply", 100, 40, 40, 14},
    {IDC_STATIC, ControlKind::StaticLeft, L"Name :", 4, 4, 40, 14},
    {kName, ControlKind::Edit, L"", 50, 4, 90, 14},
    {IDC_STATIC, ControlKind::GroupBox, L"Frame", 2, 36, 96, 24},
    {kValue, ControlKind::Edit, L"", 50, 22, 90, 14},
    {kLabel, ControlKind::StaticCentre, L"0", 4, 44, 40, 10},
    {kOther, ControlKind::PushButton, L"Other", 100, 58, 40, 14},
};
constexpr DialogTemplate kTemplate{200, L" Sample", 150, 80, kControls};

class SampleDialog : public Dialog {
 public:
  explicit SampleDialog(DesktopHost& host) : Dialog(kTemplate, host) { BindMessageMap<SampleDialog>(kMap); }

  std::vector<std::string> log;
  // Lies within the range DoDataExchange allows, so the untouched dialog passes its own check.
  float value = 0.5f;
  std::vector<std::wstring> dropped;
  // Read in OnInitDialog, so a test has to set it before Open.
  bool acceptDrops = false;

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    if (acceptDrops) DragAcceptFiles(true);
    return true;
  }
  void DoDataExchange(DataExchange& dx) override {
    // The text is stored first and the range checked afterwards on the stored value. So "7" leaves
    // 7 in value although the check fails, while "abc" is no number and leaves value as it was.
    DDX_Text(dx, kValue, value);
    DDV_MinMaxFloat(dx, value, 0.01f, 1.0f);
  }
  void OnDropFiles(const std::vector<std::wstring>& paths) override { dropped = paths; }

 private:
  void OnKillfocusName() { log.push_back("killfocus name"); }
  void OnKillfocusValue() {
    log.push_back("killfocus value");
    // Moves the data from the controls to the members, so leaving the box is enough to bring up
    // the message for a bad entry.
    UpdateData(true);
  }
  void OnClickedApply() { log.push_back("clicked apply"); }
  void OnHelp() { log.push_back("help"); }

  static constexpr MessageEntry<SampleDialog> kMap[] = {
      {EN_KILLFOCUS, kName, &SampleDialog::OnKillfocusName},
      {EN_KILLFOCUS, kValue, &SampleDialog::OnKillfocusValue},
      {BN_CLICKED, kApply, &SampleDialog::OnClickedApply},
      {COMMAND, ID_HELP, &SampleDialog::OnHelp},
  };
};

class DialogTest : public ::testing::Test {
 protected:
  void Open() {
    dialog.Create();
    // Focus events reach only an active window, and most tests here depend on them.
    ASSERT_TRUE(ActivateWindow(dialog.Window()));
  }
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog.ControlWidget(id)); }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(dialog.ControlWidget(id)); }
  int FocusedId() {
    for (int id : {kName, kValue, kApply, kOther}) {
      if (dialog.ControlWidget(id)->hasFocus()) return id;
    }
    // None of the four controls that can take the focus has it.
    return 0;
  }
  void FocusEdit(int id, const QString& text) {
    // With the mouse as reason, QLineEdit does not select its text, so a selection found later is
    // the dialog's work. The log is cleared last, because taking the focus from another box may
    // itself have logged an entry.
    Edit(id)->setFocus(Qt::MouseFocusReason);
    Edit(id)->setText(text);
    dialog.log.clear();
  }

  // Declared before the dialog, which is built with a reference to it and is destroyed first.
  ScriptedDesktopHost host;
  SampleDialog dialog{host};
};

TEST_F(DialogTest, LaysTheControlsOutInDialogUnitsOfTheWindowFont) {
  Open();
  QWidget* window = dialog.Window();
  const DialogBaseUnits base = BaseUnitsOf(window->font());
  const PixelRect client = MapDialogRect(0, 0, 150, 80, base);
  EXPECT_EQ(window->size(), QSize(client.width, client.height));
  // Equal limits mean that the user cannot resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  for (const ControlTemplate& control : kControls) {
    // Two controls share this id, so it cannot name one of them.
    if (control.id == IDC_STATIC) continue;
    const PixelRect r = MapDialogRect(control.x, control.y, control.cx, control.cy, base);
    EXPECT_EQ(dialog.ControlWidget(control.id)->geometry(), QRect(r.x, r.y, r.width, r.height)) << control.id;
  }
  EXPECT_EQ(window->windowTitle(), QStringLiteral(" Sample"));
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window->windowType(), Qt::Window);  // a taskbar entry of its own
}

// The label gets 20 units for a caption that needs far more. The window must grow in width only,
// keeping the height its font gives, and Apply must move along: at 40 of 100 units it belongs at
// two fifths of the new width, so at 200 in a window of 500 pixels, give or take one for rounding.
TEST(DialogLayout, WidensTheUnitsUntilEveryCaptionFits) {
  constexpr ControlTemplate controls[] = {
      {IDC_STATIC, ControlKind::StaticLeft, L"A caption far too long for its place", 4, 4, 20, 10},
      {kApply, ControlKind::PushButton, L"Apply", 40, 4, 40, 14},
  };
  ScriptedDesktopHost host;
  Dialog dialog({300, L"Narrow", 100, 30, controls}, host);
  dialog.Create();
  QWidget* window = dialog.Window();
  const DialogBaseUnits font = BaseUnitsOf(window->font());
  auto* label = window->findChild<QLabel*>();
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
  EXPECT_GT(window->width(), MapDialogRect(0, 0, 100, 30, font).width);
  EXPECT_EQ(window->height(), MapDialogRect(0, 0, 100, 30, font).height);
  // Everything widens alike.
  EXPECT_NEAR(dialog.ControlWidget(kApply)->x(), 40 * window->width() / 100.0, 1.0);
}

TEST_F(DialogTest, GroupBoxesLieBelowTheControlsTheyFrame) {
  Open();
  QWidget* label = dialog.ControlWidget(kLabel);
  QGroupBox* box = dialog.Window()->findChild<QGroupBox*>();
  ASSERT_NE(box, nullptr);
  // childAt returns the topmost child at that point, so a group box lying above the label would be
  // returned instead.
  EXPECT_EQ(dialog.Window()->childAt(label->geometry().center()), label);
  // Qt stacks siblings in the order of the child list, the earlier ones below.
  EXPECT_LT(dialog.Window()->children().indexOf(box), dialog.Window()->children().indexOf(label));
}

TEST_F(DialogTest, NoPushButtonIsTheDefault) {
  Open();
  for (QPushButton* button : dialog.Window()->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    // An auto-default button becomes the default once it has the focus, so both properties must be
    // off.
    EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
  }
}

TEST_F(DialogTest, FocusStartsOnTheFirstTabStopAndTabFollowsTheTemplate) {
  Open();
  // The starting focus and four Tab presses give five entries. With four tab stops the last one is
  // the first again, which shows that the order wraps; labels and the group box are passed over.
  std::vector<int> order{FocusedId()};
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(FocusedId());
  }
  EXPECT_EQ(order, (std::vector<int>{kApply, kName, kValue, kOther, kApply}));
}

TEST_F(DialogTest, KillFocusRunsBeforeTheClickOfTheButtonThatTookTheFocus) {
  Open();
  FocusEdit(kName, QStringLiteral("x"));
  // The press moves the focus and the release makes the click, so the handler of the box runs
  // first.
  QTest::mouseClick(Button(kApply), Qt::LeftButton);
  EXPECT_EQ(dialog.log, (std::vector<std::string>{"killfocus name", "clicked apply"}));
  EXPECT_TRUE(Button(kApply)->hasFocus());
}

TEST_F(DialogTest, AFailedExchangeReturnsTheFocusWithTheTextSelected) {
  Open();
  FocusEdit(kValue, QStringLiteral("abc"));
  // Tab takes the focus away, which runs OnKillfocusValue and its failing exchange; the focus then
  // has to come back.
  QTest::keyClick(Edit(kValue), Qt::Key_Tab);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Enter a number.");
  EXPECT_EQ(host.messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(host.messages[0].ownedByDialog);
  EXPECT_TRUE(Edit(kValue)->hasFocus());
  EXPECT_EQ(Edit(kValue)->selectedText(), QStringLiteral("abc"));
  // Text that is no number never reaches the member.
  EXPECT_EQ(dialog.value, 0.5f);
}

TEST_F(DialogTest, EnterInAnEditBoxSavesTheDataAndCloses) {
  Open();
  FocusEdit(kValue, QStringLiteral("0.25"));
  QTest::keyClick(Edit(kValue), Qt::Key_Return);
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_FALSE(dialog.Window()->isVisible());
  // 0.25 is exact in binary, so comparing for equality is sound.
  EXPECT_EQ(dialog.value, 0.25f);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(dialog.log, std::vector<std::string>{});  // closing runs no kill-focus handler
}

TEST_F(DialogTest, EnterWithABadValueShowsOneMessageAndStays) {
  host.boxesTakeFocus = true;  // the box's focus must not start the exchange again
  Open();
  FocusEdit(kValue, QStringLiteral("7"));
  // The Enter key of the number pad has a key code of its own, apart from Key_Return in the test
  // above.
  QTest::keyClick(Edit(kValue), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Enter a number between 0.01 and 1.");
  // The result stays 0 as long as nothing has closed the dialog.
  EXPECT_EQ(dialog.Result(), 0);
  EXPECT_TRUE(dialog.Window()->isVisible());
  // The value was stored before the range check refused it, so a failed exchange does not mean an
  // unchanged member.
  EXPECT_EQ(dialog.value, 7.0f);
  EXPECT_TRUE(Edit(kValue)->hasFocus());
  EXPECT_EQ(Edit(kValue)->selectedText(), QStringLiteral("7"));
  EXPECT_EQ(dialog.log, std::vector<std::string>{});
}

TEST_F(DialogTest, EnterOnAButtonPressesIt) {
  Open();
  Button(kApply)->setFocus(Qt::TabFocusReason);
  dialog.log.clear();
  QTest::keyClick(Button(kApply), Qt::Key_Return);
  EXPECT_EQ(dialog.log, std::vector<std::string>{"clicked apply"});
  // Enter belonged to the button here and was not also taken as OK.
  EXPECT_EQ(dialog.Result(), 0);
}

TEST_F(DialogTest, EscCancelsAtOnceWhateverTheBoxesHold) {
  Open();
  // "abc" would bring up a message in any exchange, so the empty message list below shows that
  // cancelling runs none.
  FocusEdit(kValue, QStringLiteral("abc"));
  QTest::keyClick(Edit(kValue), Qt::Key_Escape);
  EXPECT_EQ(dialog.Result(), IDCANCEL);
  EXPECT_FALSE(dialog.Window()->isVisible());
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(dialog.log, std::vector<std::string>{});
}

TEST_F(DialogTest, TheCloseBoxCancels) {
  Open();
  FocusEdit(kValue, QStringLiteral("abc"));
  // close() returns true only if the window accepted it, so the bad text does not hold the dialog
  // open.
  EXPECT_TRUE(dialog.Window()->close());
  EXPECT_EQ(dialog.Result(), IDCANCEL);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(DialogTest, F1IsTheHelpCommand) {
  Open();
  FocusEdit(kName, QString());
  QTest::keyClick(Edit(kName), Qt::Key_F1);
  // With Shift held the key is not the help command, so the log keeps its single entry.
  QTest::keyClick(Edit(kName), Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_EQ(dialog.log, std::vector<std::string>{"help"});
}

TEST_F(DialogTest, UpdateWindowPaintsBeforeItReturns) {
  Open();
  auto* label = qobject_cast<QLabel*>(dialog.ControlWidget(kLabel));
  // Notes the label's text at each paint. Qt would otherwise merge the two changes into one later
  // paint showing only "2"; both texts appear because each UpdateWindow paints at once.
  vexmora::test::PaintRecorder recorder(label, [label] { return label->text(); });
  dialog.GetDlgItem(kLabel).SetWindowText(L"1");
  dialog.UpdateWindow();
  dialog.GetDlgItem(kLabel).SetWindowText(L"2");
  dialog.UpdateWindow();
  EXPECT_EQ(recorder.painted, (std::vector<std::wstring>{L"1", L"2"}));
}

TEST_F(DialogTest, DropsArriveOnlyOnceAccepted) {
  Open();
  const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.tif"))};
  // acceptDrops is still false, so the window refuses even a local file.
  EXPECT_FALSE(vexmora::test::DropUrls(dialog.Window(), urls));
  EXPECT_TRUE(dialog.dropped.empty());
}

TEST_F(DialogTest, DropsOnAnEditBoxGoToTheDialog) {
  dialog.acceptDrops = true;
  Open();
  const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.tif")),
                         QUrl(QStringLiteral("https://example.org/b.tif"))};
  // A line edit left to itself would take the drop as text. The dialog gets it instead, with the
  // local path kept, the web address left out and the box still empty.
  EXPECT_TRUE(vexmora::test::DropUrls(Edit(kName), urls));
  EXPECT_EQ(dialog.dropped, std::vector<std::wstring>{L"/tmp/a.tif"});
  EXPECT_EQ(Edit(kName)->text(), QString());
  // With no local file among the addresses the drop is refused altogether.
  EXPECT_FALSE(vexmora::test::DropUrls(dialog.Window(), {QUrl(QStringLiteral("https://example.org/c.tif"))}));
}

TEST_F(DialogTest, ControlsAreGoneWithTheWindow) {
  // Taken before the window exists. Writing then has no effect and reading gives an empty string,
  // yet the same object works once the dialog is open, so it finds its widget when used and not
  // when made.
  Control name = dialog.GetDlgItem(kName);
  name.SetWindowText(L"ignored");
  EXPECT_EQ(name.GetWindowText(), L"");
  Open();
  name.SetWindowText(L"shown");
  EXPECT_EQ(Edit(kName)->text(), QStringLiteral("shown"));
  EXPECT_EQ(name.GetWindowText(), L"shown");
}

}  // namespace
}  // namespace ui
