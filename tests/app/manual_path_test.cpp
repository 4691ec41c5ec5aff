// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/manual_path.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace vexmora {
namespace {

// Checks the two string functions that locate the manual: one cuts an executable's path down to
// its folder, the other turns such a folder into three places to look. The first one's result,
// with its closing slash or empty, is the form the second one takes. The expected values follow
// from the text alone, so the folders need not exist.
TEST(ProgramDirectory, KeepsThePathUpToItsLastSlash) {
  EXPECT_EQ(ProgramDirectory(L"/usr/bin/vexmora"), L"/usr/bin/");
  EXPECT_EQ(ProgramDirectory(L"/opt/Bilder \u00fcber/vexmora"), L"/opt/Bilder \u00fcber/");
  EXPECT_EQ(ProgramDirectory(L"/vexmora"), L"/");
  EXPECT_EQ(ProgramDirectory(L"vexmora"), L"");
}

// The three expected paths stand in the order of the candidates, from index 0 to 2.
struct CandidatesCase {
  const wchar_t* programDir;
  const wchar_t* beside;
  const wchar_t* installed;
  const wchar_t* documentation;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise a failure would show the struct's raw bytes.
void PrintTo(const CandidatesCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::wstring(c.programDir));
}

class ManualCandidatesTest : public ::testing::TestWithParam<CandidatesCase> {};

TEST_P(ManualCandidatesTest, AreBesideTheProgramThenInTheDataThenTheDocumentationFolder) {
  const auto candidates = ManualCandidates(GetParam().programDir);
  EXPECT_EQ(candidates[0], GetParam().beside);
  EXPECT_EQ(candidates[1], GetParam().installed);
  EXPECT_EQ(candidates[2], GetParam().documentation);
}

// The last folder gives way to share: /usr/bin/ leads to /usr/share/. The root has no parent, so /
// leads to /share/. An empty folder means the current one, whose parent has to be written as
// ../share/.
INSTANTIATE_TEST_SUITE_P(
    Folders, ManualCandidatesTest,
    ::testing::Values(CandidatesCase{L"/usr/bin/", L"/usr/bin/Vexmora.pdf", L"/usr/share/vexmora/Vexmora.pdf",
                                     L"/usr/share/doc/vexmora/Vexmora.pdf"},
                      CandidatesCase{L"/opt/\u00e9t\u00e9/bin/", L"/opt/\u00e9t\u00e9/bin/Vexmora.pdf",
                                     L"/opt/\u00e9t\u00e9/share/vexmora/Vexmora.pdf",
                                     L"/opt/\u00e9t\u00e9/share/doc/vexmora/Vexmora.pdf"},
                      CandidatesCase{L"/bin/", L"/bin/Vexmora.pdf", L"/share/vexmora/Vexmora.pdf",
                                     L"/share/doc/vexmora/Vexmora.pdf"},
                      CandidatesCase{L"/", L"/Vexmora.pdf", L"/share/vexmora/Vexmora.pdf",
                                     L"/share/doc/vexmora/Vexmora.pdf"},
                      CandidatesCase{L"bin/", L"bin/Vexmora.pdf", L"share/vexmora/Vexmora.pdf",
                                     L"share/doc/vexmora/Vexmora.pdf"},
                      CandidatesCase{L"", L"Vexmora.pdf", L"../share/vexmora/Vexmora.pdf",
                                     L"../share/doc/vexmora/Vexmora.pdf"}),
    [](const auto& info) { return test::CaseName(std::wstring(info.param.programDir)); });

}  // namespace
}  // namespace vexmora
