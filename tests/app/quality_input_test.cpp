// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The quality box read when it loses the focus, its two messages, and the
// eight presets.

#include <cfloat>

#include "tests/app/dialog_fixture.h"
#include "tests/support/test_support.h"
#include "ui/win_app.h"

namespace vexmora::test {
namespace {

using QualityTest = DialogTest;

// Types into the quality box or clicks a preset, then checks the stored m_quality, the text shown
// and the messages. The text is read when the box loses the focus, so a test has to leave it with
// Tab or a click before looking. A number is stored even when it is out of range, while text that
// is no number leaves the default 0.4. After either message the focus is back in the box.
enum class Message { None, NotANumber, OutOfRange };

struct QualityCase {
  const char* name;
  const wchar_t* text;
  Message message;
  float quality;  // m_quality afterwards
};

// DialogTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class QualityTextTest : public DialogTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityTextTest, IsReadAndCheckedWhenTheBoxLosesTheFocus) {
  const QualityCase& c = GetParam();
  Type(IDC_QUALITY, c.text);
  Tab();
  // Compared exactly: the stored value must be the very float that the literal in the table gives.
  EXPECT_EQ(dlg.m_quality, c.quality);
  EXPECT_EQ(Text(IDC_QUALITY), c.text);  // never reformatted
  // Without a message the focus moves on as Tab asked, and the checks on the box below do not
  // apply.
  if (c.message == Message::None) {
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(Edit(IDC_QUALITY)->hasFocus());
    return;
  }
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            c.message == Message::NotANumber ? L"Enter a number." : L"Enter a number between 0.01 and 1.");
  EXPECT_EQ(host.messages[0].caption, ui::AppName());
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::Warning);
  EXPECT_TRUE(host.messages[0].ownedByDialog);
  EXPECT_TRUE(Edit(IDC_QUALITY)->hasFocus());
  // The whole text is selected, so that the next typing replaces it. For the empty case both sides
  // are empty.
  EXPECT_EQ(Edit(IDC_QUALITY)->selectedText().toStdWString(), c.text);
}

// Reading stops at the first character that does not fit: "0.5abc" gives 0.5, and "0,5" gives 0,
// which is out of range. 1e999 overflows and is stored as FLT_MAX. inf, nan and hexadecimal are
// refused, although strtod would take them. 0.01 must pass even though 0.01f is slightly less than
// the double 0.01, so the limit must not be compared in mixed precision.
INSTANTIATE_TEST_SUITE_P(Texts, QualityTextTest,
                         ::testing::Values(QualityCase{"Half", L"0.5", Message::None, 0.5f},
                                           QualityCase{"TrailingText", L"0.5abc", Message::None, 0.5f},
                                           QualityCase{"LeadingSpaces", L"   0.3", Message::None, 0.3f},
                                           QualityCase{"Exponent", L"1e-1", Message::None, 0.1f},
                                           QualityCase{"Lowest", L"0.01", Message::None, 0.01f},
                                           QualityCase{"Highest", L"1", Message::None, 1.0f},
                                           QualityCase{"JustBelow", L"0.0099", Message::OutOfRange, 0.0099f},
                                           QualityCase{"Above", L"1.5", Message::OutOfRange, 1.5f},
                                           QualityCase{"Negative", L"-0.3", Message::OutOfRange, -0.3f},
                                           QualityCase{"Zero", L"0", Message::OutOfRange, 0.0f},
                                           QualityCase{"Comma", L"0,5", Message::OutOfRange, 0.0f},
                                           QualityCase{"Huge", L"1e999", Message::OutOfRange, FLT_MAX},
                                           QualityCase{"Letters", L"abc", Message::NotANumber, 0.4f},
                                           QualityCase{"Empty", L"", Message::NotANumber, 0.4f},
                                           QualityCase{"Infinity", L"inf", Message::NotANumber, 0.4f},
                                           QualityCase{"NotANumber", L"nan", Message::NotANumber, 0.4f},
                                           QualityCase{"Hexadecimal", L"0x1p-2", Message::NotANumber, 0.4f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QualityTest, ARejectedNumberStaysUntilAPresetReplacesIt) {
  Type(IDC_QUALITY, L"7");
  Tab();
  ASSERT_EQ(dlg.m_quality, 7.0f);
  // The focus went back to the box; leaving it for the preset checks it once more.
  Click(IDC_PRESET_56DB);
  // The preset's handler runs after the check of the 7, so its 0.5 is what remains.
  EXPECT_EQ(dlg.m_quality, 0.5f);
  EXPECT_EQ(Text(IDC_QUALITY), L"0.50");
  // One message comes from Tab and one from leaving the box for the preset.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1].text, L"Enter a number between 0.01 and 1.");
}

TEST_F(QualityTest, ARealBoxTakingTheFocusStillLeavesItInTheBoxAfterwards) {
  // The box now takes the focus as a real one does, so the quality box has to get it back after
  // the message closes.
  host.boxesTakeFocus = true;
  Type(IDC_QUALITY, L"abc");
  Tab();
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(Edit(IDC_QUALITY)->hasFocus());
  EXPECT_EQ(Edit(IDC_QUALITY)->selectedText(), QStringLiteral("abc"));
}

TEST_F(QualityTest, NoOtherHandlerRunsWhileTheMessageIsShown) {
  host.boxesTakeFocus = true;
  // Set directly rather than typed, so the input box has not had the focus before the click below.
  Edit(IDC_INPUT_FILE)->setText(QStringLiteral("/no/such/file.tif"));
  Type(IDC_QUALITY, L"abc");
  // The click gives the input box the focus; the message takes it from there.
  QTest::mouseClick(Edit(IDC_INPUT_FILE), Qt::LeftButton);
  // A second message would mean that the input box's handler had run as the focus was taken from
  // it.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(Text(IDC_INPUT_FILE), L"/no/such/file.tif");  // its own test did not run
  EXPECT_TRUE(Edit(IDC_QUALITY)->hasFocus());
}

struct PresetCase {
  int id;
  float quality;
  const wchar_t* shown;
};

// Prints the quality as the parameter's value in GoogleTest's output, in place of the struct's
// bytes.
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.quality; }

class PresetTest : public DialogTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetTest, SetsItsQualityAndShowsItWithTwoDecimals) {
  Click(GetParam().id);
  // The exact comparison requires the preset to store the same float as the literal, not a value
  // read back from the two-decimal text.
  EXPECT_EQ(dlg.m_quality, GetParam().quality);
  EXPECT_EQ(Text(IDC_QUALITY), GetParam().shown);
  EXPECT_TRUE(host.messages.empty());
}

// Three dB more in the button's name adds 0.05: from 35 to 56 there are seven steps, and 0.15 + 7
// * 0.05 = 0.50. The test names come from the quality, so two rows must not share one.
INSTANTIATE_TEST_SUITE_P(Buttons, PresetTest,
                         ::testing::Values(PresetCase{IDC_PRESET_35DB, 0.15f, L"0.15"},
                                           PresetCase{IDC_PRESET_38DB, 0.20f, L"0.20"},
                                           PresetCase{IDC_PRESET_41DB, 0.25f, L"0.25"},
                                           PresetCase{IDC_PRESET_44DB, 0.30f, L"0.30"},
                                           PresetCase{IDC_PRESET_47DB, 0.35f, L"0.35"},
                                           PresetCase{IDC_PRESET_50DB, 0.40f, L"0.40"},
                                           PresetCase{IDC_PRESET_53DB, 0.45f, L"0.45"},
                                           PresetCase{IDC_PRESET_56DB, 0.50f, L"0.50"}),
                         [](const auto& info) { return NumberName(info.param.quality); });

}  // namespace
}  // namespace vexmora::test
