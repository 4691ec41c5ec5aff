// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/batch_naming.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "tests/support/batch_naming_cases.h"
#include "tests/support/test_support.h"

namespace vexmora {
namespace {

// Checks how output names are made from an input's name, a quality, a page number and a target
// format, and which names count as images. The suffix tests pin the number a quality turns into,
// and the path tests then expect that number in whole names. Most expectations follow from where
// the last dot stands in the full path, folders included.
struct SuffixCase {
  float quality;
  int number;
};

class QualitySuffixTest : public ::testing::TestWithParam<SuffixCase> {};

// The expected numbers are those of adding 0.5 and dropping the fraction: 0.125 gives 12.5 + 0.5 =
// 13, and -0.3 gives -30 + 0.5 = -29.5, so -29. Float arithmetic would not do, as 21474836 * 100 =
// 2147483600 has no exact float.
TEST_P(QualitySuffixTest, RoundsHalfUpInDouble) {
  EXPECT_EQ(QualitySuffixNumber(GetParam().quality), GetParam().number);
  EXPECT_EQ(QualitySuffix(GetParam().quality), L"-" + std::to_wstring(GetParam().number));
}

// Results beyond int stop at INT_MAX or INT_MIN, infinities included, and NaN gives 0. The quality
// also names the test, and names within a suite must be unique, so a quality can be listed only
// once.
INSTANTIATE_TEST_SUITE_P(
    Values, QualitySuffixTest,
    ::testing::Values(SuffixCase{0.4f, 40}, SuffixCase{0.35f, 35},  // q*100 alone truncates to 34
                      SuffixCase{0.01f, 1}, SuffixCase{0.125f, 13}, SuffixCase{0.995f, 100},
                      SuffixCase{1.0f, 100}, SuffixCase{5.0f, 500}, SuffixCase{-0.3f, -29},
                      SuffixCase{0.0f, 0}, SuffixCase{0.15f, 15}, SuffixCase{0.45f, 45},
                      SuffixCase{21474836.0f, 2147483600}, SuffixCase{1e30f, INT_MAX},
                      SuffixCase{-1e30f, INT_MIN}, SuffixCase{std::numeric_limits<float>::max(), INT_MAX},
                      SuffixCase{std::numeric_limits<float>::infinity(), INT_MAX},
                      SuffixCase{-std::numeric_limits<float>::infinity(), INT_MIN},
                      SuffixCase{std::nanf(""), 0}),
    [](const auto& info) { return test::NumberName(info.param.quality); });

// The first dash is the separator, the second the number's own minus sign.
TEST(QualitySuffix, NegativeQualityGivesDoubleDash) { EXPECT_EQ(QualitySuffix(-0.3f), L"--29"); }

TEST(PageOutputPath, NumbersThePageBeforeTheExtension) {
  const struct {
    const wchar_t* output;
    unsigned page;
    const wchar_t* expected;
  } cases[] = {
      {L"scan-40.hdp", 2, L"scan-40-p2.hdp"},
      {L"/in/a.b/anim.PNG", 12, L"/in/a.b/anim-p12.PNG"},
      {L"pages.tar.tif", 1, L"pages.tar-p1.tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageOutputPath(c.output, c.page), c.expected);
}

using test::NamingCase;

}  // namespace

namespace test {
// Has to live in the namespace of NamingCase, where GoogleTest finds it by argument-dependent
// lookup; that is why the unnamed namespace is closed and reopened around it.
void PrintTo(const NamingCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::wstring(c.input)) << " at " << c.quality;
}
}  // namespace test

namespace {

class BatchOutputPathTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(BatchOutputPathTest, FollowsTheNamingTable) {
  const NamingCase& c = GetParam();
  // A null output in the table means that no path is expected; a wstring cannot be built from
  // null, hence the test first.
  const std::optional<std::wstring> expected =
      c.output ? std::optional<std::wstring>(c.output) : std::nullopt;
  EXPECT_EQ(BatchOutputPath(c.input, c.quality), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchOutputPathTest, ::testing::ValuesIn(test::kBatchNamingCases),
                         [](const auto& info) { return test::NamingCaseName(info.param); });

// With no dot the whole text is the extension, and a folder's dot counts when the name has none.
TEST(LoweredExtension, CoversTheWholePathAndLowersAsciiOnly) {
  EXPECT_EQ(LoweredExtension(L"C:\\my.dir\\photo"), L"dir\\photo");
  EXPECT_EQ(LoweredExtension(L"photo."), L"");
  EXPECT_EQ(LoweredExtension(L"PHOTO"), L"photo");
  EXPECT_EQ(LoweredExtension(L"x.\u00c9Z"), L"\u00c9z");
}

TEST(Stem, IsEverythingBeforeTheLastDot) {
  EXPECT_EQ(Stem(L"archive.old.bmp"), L"archive.old");
  EXPECT_EQ(Stem(L"photo"), L"");
  EXPECT_EQ(Stem(L".tif"), L"");
}

TEST(OutputPathFor, HdPhotoTargetsCarryTheQualityOthersOnlyTheirExtension) {
  EXPECT_EQ(OutputPathFor(L"/x/photo.tif", 0.4f, L"png"), L"/x/photo.png");
  EXPECT_EQ(OutputPathFor(L"/x/photo.tif", 0.4f, L"tiff"), L"/x/photo.tiff");
  EXPECT_EQ(OutputPathFor(L"/x/photo.tif", 0.4f, L"hdp"), L"/x/photo-40.hdp");
  EXPECT_EQ(OutputPathFor(L"/x/photo.tif", 0.4f, L"jxr"), L"/x/photo-40.jxr");
  EXPECT_EQ(OutputPathFor(L"/x/photo.tif", 0.5f, L"wdp"), L"/x/photo-50.wdp");
  // No dot means an empty stem, so only the new extension is left.
  EXPECT_EQ(OutputPathFor(L"/x/photo", 0.5f, L"jpg"), L".jpg");
}

TEST(IsImageName, GoesByTheCodecTablesExtensions) {
  // The bare name jpe passes because text without a dot is all extension; /my.png/photo fails
  // because its extension would be png/photo.
  for (const wchar_t* name :
       {L"a.tif", L"a.TIFF", L"a.dib", L"a.jxr", L"a.Png", L"a.jfif", L"a.gif", L"jpe"}) {
    EXPECT_TRUE(IsImageName(name)) << ::testing::PrintToString(std::wstring(name));
  }
  for (const wchar_t* name : {L"a.txt", L"a.", L"a", L"/my.png/photo", L"a.tif~", L""}) {
    EXPECT_FALSE(IsImageName(name)) << ::testing::PrintToString(std::wstring(name));
  }
}

}  // namespace
}  // namespace vexmora
