// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Choosing the input files: typed into the box, dropped on the window, or
// picked in the file dialog.

#include <filesystem>

#include "tests/app/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

class FileSelectionTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // One zero byte is enough, since choosing a file looks at its path and not at its contents;
    // none of these would decode as an image.
    for (const char* name : {"a.tif", "b.bmp", "c.hdp", "d.tif", "e.bmp", "notes.txt"})
      WriteFileBytes(dir / name, {0});
    fs::create_directory(dir / "folder");
  }
  // The path need not exist: tests also use it for missing files and for long lists of names that
  // are not on disk.
  std::wstring Path(const std::string& name) const { return Wide(dir / name); }
  std::vector<std::wstring> Paths(std::initializer_list<const char*> names) const {
    std::vector<std::wstring> paths;
    for (const char* name : names) paths.push_back(Path(name));
    return paths;
  }

  TempDir dir;
};

// What a typed text does once the box loses the focus.
struct TypedCase {
  const char* name;
  const char* typed;  // a name in the scratch folder, "" for an emptied box
  // A refused or emptied text gives 0, not the previous count of 2.
  int count;
  bool keepsText;  // the box still shows the text, or was cleared
};

class TypedPathTest : public FileSelectionTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedPathTest, IsTestedWhenTheBoxLosesTheFocus) {
  // Two files are selected beforehand so that a refused text has something to clear: the count
  // must fall to 0 while the entries themselves stay.
  ASSERT_TRUE(Drop(Paths({"d.tif", "e.bmp"})));
  const TypedCase& c = GetParam();
  const std::wstring typed = *c.typed ? Path(c.typed) : L"";
  Type(IDC_INPUT_FILE, typed);
  Tab();
  EXPECT_EQ(dlg.m_fileCount, c.count);
  EXPECT_EQ(Text(IDC_FILE_COUNT), std::to_wstring(c.count));
  EXPECT_EQ(Text(IDC_INPUT_FILE), c.keepsText ? typed : L"");
  // A failed test or an emptied box leaves the entries as they were.
  EXPECT_EQ(dlg.m_files[0], c.count == 1 ? typed : Path("d.tif"));
  EXPECT_TRUE(host.messages.empty());
}

// GoogleTest builds test names from the last argument, so the names must be unique and hold only
// letters, digits and underscores. D.TIF counts as missing because only d.tif exists, which needs
// a file system that tells the cases apart.
INSTANTIATE_TEST_SUITE_P(Texts, TypedPathTest,
                         ::testing::Values(TypedCase{"ExistingFile", "a.tif", 1, true},
                                           TypedCase{"AnyExtension", "notes.txt", 1, true},
                                           TypedCase{"Folder", "folder", 0, false},
                                           TypedCase{"Missing", "missing.tif", 0, false},
                                           TypedCase{"CaseChanged", "D.TIF", 0, false},
                                           TypedCase{"Emptied", "", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSelectionTest, PassingThroughTheBoxKeepsTheSelection) {
  ASSERT_TRUE(Drop(Paths({"a.tif", "b.bmp", "c.hdp"})));
  // The text is not edited here. Testing it anyway would select just the path on show and cut the
  // three files to one.
  QTest::mouseClick(Edit(IDC_INPUT_FILE), Qt::LeftButton);
  Tab();
  EXPECT_EQ(Selection(), Paths({"a.tif", "b.bmp", "c.hdp"}));
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"3");
}

TEST_F(FileSelectionTest, ATypedFileReplacesTheSelection) {
  ASSERT_TRUE(Drop(Paths({"a.tif", "b.bmp", "c.hdp"})));
  Type(IDC_INPUT_FILE, Path("e.bmp"));
  Tab();
  EXPECT_EQ(Selection(), Paths({"e.bmp"}));
  EXPECT_EQ(dlg.m_files[1], Path("b.bmp"));  // entries past the count keep what they held
}

TEST_F(FileSelectionTest, ARelativePathStaysAsTyped) {
  // The path is relative to the current folder and is kept that way, unlike a command-line
  // argument, which is made absolute.
  const std::wstring relative = Wide(fs::relative(dir / "a.tif"));
  Type(IDC_INPUT_FILE, relative);
  Tab();
  EXPECT_EQ(Selection(), std::vector<std::wstring>{relative});
  EXPECT_EQ(Text(IDC_INPUT_FILE), relative);
}

TEST_F(FileSelectionTest, TheFirstPathTypedAgainAfterAFailureIsTestedAgain) {
  ASSERT_TRUE(Drop(Paths({"a.tif"})));
  Type(IDC_INPUT_FILE, Path("missing.tif"));
  Tab();
  // The failure leaves a.tif in the first entry although the count is 0. If the box were compared
  // with that entry alone, typing a.tif again would look like no change and nothing would be
  // selected.
  ASSERT_EQ(dlg.m_fileCount, 0);
  Type(IDC_INPUT_FILE, Path("a.tif"));
  Tab();
  EXPECT_EQ(Selection(), Paths({"a.tif"}));
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"1");
}

TEST_F(FileSelectionTest, KillFocusOfTheBoxRunsBeforeTheClickThatTookIt) {
  Type(IDC_INPUT_FILE, Path("notes.txt"));
  Click(IDC_CONVERT);  // the typed file is selected before Convert looks
  ASSERT_EQ(host.messages.size(), 1u);
  // Were the click handled first, the message would be that no source file is specified. A text
  // file converts to nothing and fails nothing, so the box says just Done.
  EXPECT_EQ(host.messages[0].text, L"Done");
}

TEST_F(FileSelectionTest, ADropReplacesTheSelectionAndShowsItsFirstPath) {
  ASSERT_TRUE(Drop(Paths({"a.tif", "b.bmp", "c.hdp", "d.tif", "e.bmp"})));
  // A shorter drop follows a longer one, so any of the five earlier files still counted would show
  // in the selection.
  ASSERT_TRUE(Drop(Paths({"e.bmp", "a.tif"})));
  EXPECT_EQ(Selection(), Paths({"e.bmp", "a.tif"}));
  EXPECT_EQ(Text(IDC_INPUT_FILE), Path("e.bmp"));
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"2");
}

TEST_F(FileSelectionTest, ADropOf1200TakesTheFirst1000) {
  std::vector<std::wstring> paths;
  // None of these files exists: a drop is taken without the test that a typed path gets. Entries 0
  // to 999 are filled and img1000 onwards is left out.
  for (int i = 0; i < 1200; ++i) paths.push_back(Path("img" + std::to_string(i) + ".tif"));
  ASSERT_TRUE(Drop(paths));
  EXPECT_EQ(dlg.m_fileCount, 1000);
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"1000");
  EXPECT_EQ(dlg.m_files[999], Path("img999.tif"));
  EXPECT_EQ(Text(IDC_INPUT_FILE), Path("img0.tif"));
}

TEST_F(FileSelectionTest, ADroppedFolderIsAnEntryAsItIs) {
  // Typing the same folder into the box would be refused.
  ASSERT_TRUE(Drop(Paths({"folder", "a.tif"})));
  EXPECT_EQ(Selection(), Paths({"folder", "a.tif"}));
}

TEST_F(FileSelectionTest, ALongDroppedPathIsTakenWhole) {
  // The name alone has 304 characters, more than the 260 of the classic Windows path limit, so a
  // fixed buffer of that size would cut it.
  const std::wstring path = Path(std::string(300, 'x') + ".tif");
  ASSERT_TRUE(Drop({path}));
  EXPECT_EQ(Selection(), std::vector<std::wstring>{path});
}

TEST_F(FileSelectionTest, DroppedWebLinksAreIgnored) {
  ASSERT_TRUE(Drop(Paths({"a.tif"})));
  // A drop holding only a web link is refused as a whole. With a local file beside it the drop is
  // accepted, the link is passed over and the file replaces the selection.
  EXPECT_FALSE(DropUrls(dlg.Window(), {QUrl(QStringLiteral("https://example.org/b.tif"))}));
  EXPECT_TRUE(DropUrls(dlg.Window(), {QUrl(QStringLiteral("https://example.org/b.tif")),
                                      QUrl::fromLocalFile(QString::fromStdWString(Path("c.hdp")))}));
  EXPECT_EQ(Selection(), Paths({"c.hdp"}));
}

TEST_F(FileSelectionTest, TheFileDialogsChoiceBecomesTheSelection) {
  // The answer must be queued before the click, because the scripted host replies while Browse is
  // being handled.
  host.fileDialogAnswers.push_back({true, Paths({"a.tif", "b.bmp"})});
  Click(IDC_BROWSE);
  ASSERT_EQ(host.fileDialogFilters.size(), 1u);
  // Every name a file the batch converts may have.
  EXPECT_EQ(host.fileDialogFilters[0],
            L"Image Files (*.tiff;*.tif;*.bmp;*.dib;*.rle;*.hdp;*.wdp;*.jxr)|"
            L"*.tiff; *.tif; *.bmp; *.dib; *.rle; *.hdp; *.wdp; *.jxr|"
            L"(*.tiff;*.tif)|*.tiff; *.tif|(*.bmp;*.dib;*.rle)|*.bmp; *.dib; *.rle|(*.hdp;*.wdp;*.jxr)|"
            L"*.hdp; *.wdp; *.jxr||");
  EXPECT_EQ(Selection(), Paths({"a.tif", "b.bmp"}));
  EXPECT_EQ(Text(IDC_INPUT_FILE), Path("a.tif"));
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"2");
}

TEST_F(FileSelectionTest, TheFileDialogTakesAtMost1000) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < 1200; ++i) paths.push_back(Path("img" + std::to_string(i) + ".bmp"));
  host.fileDialogAnswers.push_back({true, paths});
  Click(IDC_BROWSE);
  // Browse has the same limit as a drop, and the label shows the number taken, not the number
  // chosen.
  EXPECT_EQ(dlg.m_fileCount, 1000);
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"1000");
}

TEST_F(FileSelectionTest, ACancelledFileDialogKeepsTheSelection) {
  ASSERT_TRUE(Drop(Paths({"a.tif", "b.bmp", "c.hdp"})));
  // The answer false stands for Cancel; its empty list must not be taken as a new, empty
  // selection.
  host.fileDialogAnswers.push_back({false, {}});
  Click(IDC_BROWSE);
  EXPECT_EQ(Selection(), Paths({"a.tif", "b.bmp", "c.hdp"}));
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"3");
  EXPECT_EQ(Text(IDC_INPUT_FILE), Path("a.tif"));
}

}  // namespace
}  // namespace vexmora::test
