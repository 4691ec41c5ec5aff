// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/float_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace ui {
namespace {

// Checks the reading of a number at the start of a text and the writing of numbers in general and
// fixed form. Tables drive most of it: each row becomes a test of its own, named from its text or
// value, and an expected nullopt means that no number starts there. A separate test switches the
// process to a locale with a decimal comma and expects the same results, then restores the locale
// for the tests after it.
struct ParseCase {
  const wchar_t* text;
  std::optional<float> value;
};

// GoogleTest finds this by argument-dependent lookup and shows the text in failures; without it
// the struct would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::wstring(c.text)); }

class ParseLeadingFloatTest : public ::testing::TestWithParam<ParseCase> {};

// A text as a case's name, each sign spelled out so that "0.5" and "0,5"
// stay apart: "0_point_5", "0_comma_5", "tab_0_point_3".
std::string SpelledName(const std::wstring& text) {
  static const std::map<wchar_t, const char*> kWords = {{L' ', "space"}, {L'\t', "tab"},  {L'.', "point"},
                                                        {L',', "comma"}, {L'-', "minus"}, {L'+', "plus"},
                                                        {L'(', "open"},  {L')', "close"}};
  std::string name;
  for (const wchar_t c : text) {
    if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) {
      name += static_cast<char>(c);
      continue;
    }
    const auto word = kWords.find(c);
    char code[16];
    std::snprintf(code, sizeof code, "u%04x", static_cast<unsigned>(c));
    // Adds a separator only where none stands yet, so neighbouring signs share one: "-.5" would
    // give "minus_point_5".
    if (!name.empty() && !name.ends_with('_')) name += '_';
    name += word != kWords.end() ? word->second : code;
    name += '_';
  }
  while (name.ends_with('_')) name.pop_back();
  // GoogleTest rejects an empty case name.
  return name.empty() ? "empty" : name;
}

TEST_P(ParseLeadingFloatTest, ReadsTheNumberAtTheStart) {
  // Compares without tolerance: the result must be the very float the compiler makes of the
  // literal.
  EXPECT_EQ(ParseLeadingFloat(GetParam().text), GetParam().value);
}

// An unfinished exponent is left out ("1e+" reads as 1), and a comma ends the number ("0,5" reads
// as 0). Values beyond float's range clamp to FLT_MAX with their sign, as 1e39 does, and tiny ones
// become 0. Infinity, NaN and hexadecimal forms give nothing, although strtof would read them.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLeadingFloatTest,
    ::testing::Values(
        ParseCase{L"0.5", 0.5f}, ParseCase{L"0.5abc", 0.5f}, ParseCase{L"   0.3", 0.3f},
        ParseCase{L"\t0.3", 0.3f}, ParseCase{L"1e-1", 0.1f}, ParseCase{L"1E+0", 1.0f},
        ParseCase{L"0.01", 0.01f}, ParseCase{L"1", 1.0f}, ParseCase{L"0.0099", 0.0099f},
        ParseCase{L"-0.3", -0.3f}, ParseCase{L"+0.25", 0.25f}, ParseCase{L"0", 0.0f}, ParseCase{L"0,5", 0.0f},
        ParseCase{L".5", 0.5f}, ParseCase{L"5.", 5.0f}, ParseCase{L"1e", 1.0f}, ParseCase{L"1e+", 1.0f},
        ParseCase{L"2.5e-1x", 0.25f}, ParseCase{L"1e999", FLT_MAX}, ParseCase{L"-1e999", -FLT_MAX},
        ParseCase{L"1e39", FLT_MAX}, ParseCase{L"1e-999", 0.0f}, ParseCase{L"abc", std::nullopt},
        ParseCase{L"", std::nullopt}, ParseCase{L"   ", std::nullopt}, ParseCase{L".", std::nullopt},
        ParseCase{L"-", std::nullopt}, ParseCase{L"e5", std::nullopt}, ParseCase{L"inf", std::nullopt},
        ParseCase{L"-infinity", std::nullopt}, ParseCase{L"nan", std::nullopt},
        ParseCase{L"NAN(1)", std::nullopt}, ParseCase{L"0x1p-2", std::nullopt},
        ParseCase{L"-0X10", std::nullopt}, ParseCase{L"\uff10.5", std::nullopt}),  // fullwidth digit
    [](const auto& info) { return SpelledName(info.param.text); });

// A locale whose decimal point is a comma: the installed one, or one compiled
// into dir from the system's locale sources (LOCPATH points glibc at it).
bool SelectCommaLocale(const vexmora::test::TempDir& dir) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const std::string target = (dir / "de_DE.UTF-8").string();
  const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
  // Success is judged by the compiled folder, not by localedef's exit status; -1 means the command
  // could not be run at all.
  if (std::system(command.c_str()) == -1 || !std::filesystem::exists(target)) return false;
  setenv("LOCPATH", dir.path().c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(ParseLeadingFloat, IgnoresTheLocalesDecimalPoint) {
  // Copied into a string, because a later setlocale call may overwrite the returned buffer.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  vexmora::test::TempDir dir;
  ASSERT_TRUE(SelectCommaLocale(dir)) << "no de_DE locale and none could be compiled (package locales)";
  // Proves that the comma is in force; otherwise the checks below would pass without testing
  // anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(ParseLeadingFloat(L"0.5"), 0.5f);
  EXPECT_EQ(FormatFixed(0.4f, 2), L"0.40");
  std::setlocale(LC_NUMERIC, previous.c_str());
  unsetenv("LOCPATH");
}

struct FormatCase {
  double value;
  const wchar_t* general6;
  const wchar_t* fixed2;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.value; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, WritesAsPrintfDoesInTheCLocale) {
  EXPECT_EQ(FormatGeneral(GetParam().value, 6), GetParam().general6);
  EXPECT_EQ(FormatFixed(GetParam().value, 2), GetParam().fixed2);
}

// Six significant digits turn 1234567 into 1.23457e+06, and 1e-5 is small enough for exponent
// form, while two fixed decimals leave 0.00 of it. Float literals widen to double inexactly, so
// 0.35f also checks that rounding hides the error.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatTest,
    ::testing::Values(FormatCase{0.01f, L"0.01", L"0.01"}, FormatCase{1.0f, L"1", L"1.00"},
                      FormatCase{0.0f, L"0", L"0.00"}, FormatCase{0.4f, L"0.4", L"0.40"},
                      FormatCase{0.35f, L"0.35", L"0.35"}, FormatCase{0.45f, L"0.45", L"0.45"},
                      FormatCase{0.15f, L"0.15", L"0.15"}, FormatCase{-0.3f, L"-0.3", L"-0.30"},
                      FormatCase{1e-5, L"1e-05", L"0.00"},
                      FormatCase{1234567.0, L"1.23457e+06", L"1234567.00"}),
    [](const auto& info) { return vexmora::test::NumberName(info.param.value); });

TEST(FormatFixed, WritesTheLargestFloatInFull) {
  EXPECT_EQ(FormatFixed(FLT_MAX, 2).size(), 42u);  // 39 digits, the point, two decimals
}

}  // namespace
}  // namespace ui
