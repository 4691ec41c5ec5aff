// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The dialog as it opens: its state, its controls where the template puts
// them with their texts whole, the tab order, and a screenshot.

#include <QDir>
#include <QGroupBox>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>

#include "res/vexmora_dialog_template.h"
#include "tests/app/dialog_fixture.h"
#include "ui/dialog_units.h"

namespace vexmora::test {
namespace {

using OpenDialogTest = DialogTest;

TEST_F(OpenDialogTest, StartsEmptyAtQualityPointFourWithTheFocusOnBrowse) {
  EXPECT_EQ(Text(IDC_INPUT_FILE), L"");
  // The box shows two decimals, while the stored value is compared exactly with 0.4f.
  EXPECT_EQ(Text(IDC_QUALITY), L"0.40");
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"0");
  EXPECT_EQ(dlg.m_fileCount, 0);
  EXPECT_EQ(dlg.m_quality, 0.4f);
  EXPECT_TRUE(Button(IDC_BROWSE)->hasFocus());
  // Creating the factory needs COM, which the fixture starts first because its apartment member is
  // declared ahead of the dialog.
  EXPECT_TRUE(dlg.m_factory);
  EXPECT_EQ(dlg.Window()->windowTitle(), QStringLiteral(" Vexmora"));
  EXPECT_FALSE(dlg.Window()->windowIcon().isNull());
  EXPECT_TRUE(dlg.Window()->acceptDrops());
}

TEST_F(OpenDialogTest, OpensCentredOnTheScreen) {
  // Centred before the window has a frame; the frame's width may shift it.
  const QPoint offset =
      dlg.Window()->geometry().center() - dlg.Window()->screen()->availableGeometry().center();
  const QRect frame = dlg.Window()->frameGeometry();
  const QRect client = dlg.Window()->geometry();
  // One pixel allows for the rounding of a centre point; the rest is what the frame adds to the
  // client width. With no frame the two rectangles are equal and only that pixel remains.
  EXPECT_LE(std::abs(offset.x()), 1 + frame.width() - client.width());
  EXPECT_LE(std::abs(offset.y()), 1 + frame.height() - client.height());
}

TEST_F(OpenDialogTest, HoldsTheTemplatesControlsWithTheirCaptions) {
  EXPECT_EQ(kVexmoraDialogTemplate.id, IDD_VEXMORA_DIALOG);
  // The checks below account for 18 of the 20: eleven buttons, five labels and two group boxes.
  // The input and quality boxes are the other two.
  EXPECT_EQ(kVexmoraDialogTemplate.controls.size(), 20u);
  const std::vector<std::pair<int, const wchar_t*>> captions = {
      {IDC_BROWSE, L"..."},       {IDC_CONVERT, L"Convert"},  {IDC_OPEN_HELP, L"Help"},
      {IDC_PRESET_35DB, L"35dB"}, {IDC_PRESET_38DB, L"38dB"}, {IDC_PRESET_41DB, L"41dB"},
      {IDC_PRESET_44DB, L"44dB"}, {IDC_PRESET_47DB, L"47dB"}, {IDC_PRESET_50DB, L"50dB"},
      {IDC_PRESET_53DB, L"53dB"}, {IDC_PRESET_56DB, L"56dB"}};
  for (const auto& [id, caption] : captions) EXPECT_EQ(Button(id)->text().toStdWString(), caption) << id;
  QStringList labels;
  for (QLabel* label : dlg.Window()->findChildren<QLabel*>()) labels << label->text();
  // Static labels share one id and cannot be looked up singly, so the texts are gathered from the
  // window and sorted, which makes the order of the children irrelevant. The "0" is the file
  // count.
  labels.sort();
  EXPECT_EQ(labels, (QStringList{QStringLiteral("0"),
                                 QStringLiteral("Converting Methods : TIF -> HDP, BMP -> HDP, HDP -> TIF"),
                                 QStringLiteral("Image Quality 0.01 ... 1.00 :"),
                                 QStringLiteral("Input File (TIF, BMP or HDP) : "),
                                 QStringLiteral("Input Image Quality or Select and Push a Preset Button")}));
  QStringList boxes;
  for (QGroupBox* box : dlg.Window()->findChildren<QGroupBox*>()) boxes << box->title();
  boxes.sort();
  EXPECT_EQ(boxes, (QStringList{QStringLiteral("Files"), QStringLiteral("PreSet Image Quality")}));
}

TEST_F(OpenDialogTest, PresetsReadLeftToRightFrom35To56dB) {
  // The list runs by rising dB, which is not the tab order. The strict comparison of right edge
  // with left edge also rules out buttons that overlap.
  const std::vector<int> presets = {IDC_PRESET_35DB, IDC_PRESET_38DB, IDC_PRESET_41DB, IDC_PRESET_44DB,
                                    IDC_PRESET_47DB, IDC_PRESET_50DB, IDC_PRESET_53DB, IDC_PRESET_56DB};
  for (size_t i = 1; i < presets.size(); ++i) {
    EXPECT_LT(Button(presets[i - 1])->geometry().right(), Button(presets[i])->geometry().left()) << i;
    EXPECT_EQ(Button(presets[i - 1])->y(), Button(presets[i])->y());
  }
}

// Vertically one unit is an eighth of the font's height; horizontally a
// quarter of its average width, or more where a caption needs it.
TEST_F(OpenDialogTest, PlacesEveryControlInDialogUnitsScaledAlike) {
  const ui::DialogBaseUnits font = ui::BaseUnitsOf(dlg.Window()->font());
  const QSize size = dlg.Window()->size();
  EXPECT_EQ(size.height(), ui::MapDialogRect(0, 0, 320, 124, font).height);
  EXPECT_GE(size.width(), ui::MapDialogRect(0, 0, 320, 124, font).width);
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(dlg.Window()->minimumSize(), dlg.Window()->maximumSize());
  // The scale is measured from the window itself, because its width may exceed what the font alone
  // gives. A control at x 160 of 320 must then start at half the actual width, give or take a
  // pixel.
  const double sx = size.width() / 320.0;
  const double sy = size.height() / 124.0;
  for (const ui::ControlTemplate& control : kVexmoraDialogTemplate.controls) {
    // Several controls carry this id, so it cannot pick out one widget; the loop over the window's
    // children covers them.
    if (control.id == ui::IDC_STATIC) continue;
    const QRect r = dlg.ControlWidget(control.id)->geometry();
    EXPECT_NEAR(r.x(), control.x * sx, 1.0) << control.id;
    EXPECT_NEAR(r.y(), control.y * sy, 1.0) << control.id;
    EXPECT_NEAR(r.width(), control.cx * sx, 1.0) << control.id;
    EXPECT_NEAR(r.height(), control.cy * sy, 1.0) << control.id;
  }
  // This pass needs no ids, so it includes the static controls skipped above: no child widget may
  // stick out of the client area.
  for (QObject* child : dlg.Window()->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) {
      EXPECT_TRUE(dlg.Window()->rect().contains(widget->geometry())) << widget->metaObject()->className();
    }
  }
}

// A text is cut when it needs more room than its control offers.
TEST_F(OpenDialogTest, ShowsEveryTextWhole) {
  for (QLabel* label : dlg.Window()->findChildren<QLabel*>()) {
    const QFontMetrics metrics(label->font());
    // The contents rectangle leaves out the label's margins, so it is the room the text really
    // has.
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
        << label->text().toStdString();
    EXPECT_LE(metrics.height(), label->contentsRect().height()) << label->text().toStdString();
  }
  for (QPushButton* button : dlg.Window()->findChildren<QPushButton*>()) {
    const QFontMetrics metrics(button->font());
    // A button must have four pixels to spare beyond its text in both directions, and a group box
    // sixteen beside its title.
    EXPECT_LE(metrics.horizontalAdvance(button->text()) + 4, button->width()) << button->text().toStdString();
    EXPECT_LE(metrics.height() + 4, button->height()) << button->text().toStdString();
  }
  for (QGroupBox* box : dlg.Window()->findChildren<QGroupBox*>()) {
    EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->title()) + 16, box->width())
        << box->title().toStdString();
  }
}

TEST_F(OpenDialogTest, TabFollowsTheTemplateOrder) {
  // Thirteen controls take the focus; Browse is repeated at the end to show that Tab wraps round.
  // The presets are visited in template order, starting at 41 dB, not from left to right.
  const std::vector<int> expected = {IDC_BROWSE,      IDC_INPUT_FILE,  IDC_CONVERT,     IDC_QUALITY,
                                     IDC_PRESET_41DB, IDC_PRESET_44DB, IDC_PRESET_47DB, IDC_PRESET_50DB,
                                     IDC_PRESET_53DB, IDC_PRESET_38DB, IDC_PRESET_35DB, IDC_OPEN_HELP,
                                     IDC_PRESET_56DB, IDC_BROWSE};
  std::vector<int> order;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Focus outside the template's controls leaves 0 here, which matches no expected id and so
    // fails the comparison.
    int focused = 0;
    for (const ui::ControlTemplate& control : kVexmoraDialogTemplate.controls) {
      if (control.id != ui::IDC_STATIC && dlg.ControlWidget(control.id)->hasFocus()) focused = control.id;
    }
    // The focus is recorded before Tab is pressed, so the first entry is the control focused on
    // opening.
    order.push_back(focused);
    Tab();
  }
  EXPECT_EQ(order, expected);
}

TEST_F(OpenDialogTest, SavesAScreenshotIntoTheBuildFolder) {
  // QStringLiteral works on a literal, so the build must define this macro as a quoted string.
  const QString folder = QStringLiteral(VEXMORA_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QPixmap shot = dlg.Window()->grab();
  // A grabbed pixmap is measured in device pixels: at a ratio of 2 it is twice as wide and high as
  // the window, so it is divided back first.
  EXPECT_EQ(shot.size() / shot.devicePixelRatio(), dlg.Window()->size());
  ASSERT_TRUE(shot.save(folder + QStringLiteral("/vexmora-dialog.png")));
  // Loading the file again shows that a readable image was written, beyond save() reporting
  // success.
  EXPECT_FALSE(QPixmap(folder + QStringLiteral("/vexmora-dialog.png")).isNull());
}

}  // namespace
}  // namespace vexmora::test
