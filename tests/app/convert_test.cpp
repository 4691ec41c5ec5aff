// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// "Convert" over real files: the outputs' names, the progress the window
// paints, the closing box and what it reports.

#include <QGuiApplication>
#include <QProcess>
#include <algorithm>
#include <filesystem>

#include "tests/app/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Presses Convert on a selection of real files and checks three things: the files on disk, the
// texts painted in the count and input boxes meanwhile, and the closing box. Apart from the case
// without files, a test fills dir with corpus copies or garbage, drops the paths on the window,
// clicks Convert and reads host.messages, where the scripted desktop records the boxes. Outputs
// land beside their inputs, so the folder counts include both. An output's format is judged by its
// leading bytes, not by its extension.
bool StartsWith(const fs::path& file, std::initializer_list<uint8_t> magic) {
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  // The size test comes first because std::equal would otherwise read past the end of a file
  // shorter than the magic.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// HD Photo shares TIFF's little-endian "II" mark but has 0xBC where TIFF has 42, so the third byte
// tells them apart. The fourth is left open.
bool IsHdPhoto(const fs::path& file) { return StartsWith(file, {'I', 'I', 0xBC}); }
// Both byte orders count: 42 is a 16-bit number, stored as 42, 0 after "II" and as 0, 42 after
// "MM".
bool IsTiff(const fs::path& file) {
  return StartsWith(file, {'I', 'I', 42, 0}) || StartsWith(file, {'M', 'M', 0, 42});
}

class ConvertTest : public DialogTest {
 protected:
  // GTEST_SKIP returns from here, so without the corpus no dialog is created and the test body
  // does not run.
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "the corpus folder is absent";
    DialogTest::SetUp();
  }
  // A copy of a corpus file under a name of the test's choosing.
  std::wstring Copy(const std::string& corpusFile, const std::string& name) {
    // copy_file throws when the target exists, so a test must give each copy its own name. The
    // name need not match the content.
    fs::copy_file(CorpusDir() / corpusFile, dir / name);
    return Wide(dir / name);
  }
  // The bytes match no image format, so the extension decides the outcome: broken.bmp is reported
  // as a failure, notes.txt is passed over.
  std::wstring Garbage(const std::string& name) {
    WriteFileBytes(dir / name, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    return Wide(dir / name);
  }
  // ASSERT_TRUE returns from this helper alone; after a refused drop the calling test still runs
  // on.
  void Select(const std::vector<std::wstring>& paths) { ASSERT_TRUE(Drop(paths)); }

  TempDir dir;
};

TEST_F(ConvertTest, WithoutFilesSaysSoUnderTheWaitCursor) {
  Click(IDC_CONVERT);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Source File is not specified");
  EXPECT_EQ(host.messages[0].caption, L"Source File ??");
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::None);
  // The flag is the cursor's state while the box was up; the null override cursor afterwards shows
  // that it was taken off again.
  EXPECT_TRUE(host.messages[0].waitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ConvertTest, ConvertsAMixedSelectionAndReportsTheFailure) {
  // The order matters: the expected message below names selection[3], the broken BMP, and
  // selection[6], the PNG.
  const std::vector<std::wstring> selection = {
      Copy("tiff/rgb-3c-8b.tiff", "photo.TIF"),  Copy("tiff/rgb-3c-8b.tiff", "other.tiff"),
      Copy("bmp/rgb24.bmp", "pic.Bmp"),          Garbage("broken.bmp"),
      Copy("jxr/Format_BGR888.jxr", "scan.hdp"), Copy("jxr/Format_BGR888.jxr", "camera.JXR"),
      Copy("other/basn2c16.png", "drawing.png"), Garbage("notes.txt")};
  Select(selection);
  // The recorders are made after Select, so that painting the new selection does not enter their
  // lists.
  PaintRecorder count(Label(IDC_FILE_COUNT), [this] { return Label(IDC_FILE_COUNT)->text(); });
  PaintRecorder input(Edit(IDC_INPUT_FILE), [this] { return Edit(IDC_INPUT_FILE)->text(); });

  Click(IDC_CONVERT);

  EXPECT_TRUE(IsHdPhoto(dir / "photo-40.hdp"));
  EXPECT_TRUE(IsHdPhoto(dir / "other-40.hdp"));
  EXPECT_TRUE(IsHdPhoto(dir / "pic-40.hdp"));
  EXPECT_TRUE(IsTiff(dir / "scan.tif"));
  EXPECT_TRUE(IsTiff(dir / "camera.tif"));
  EXPECT_FALSE(fs::exists(dir / "broken-40.hdp"));
  // Only the five convertible inputs have outputs beside the eight inputs.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 13);

  // The count falls by one per file, whether it is converted, fails or is passed over, and returns
  // to 8 at the end.
  EXPECT_EQ(count.painted,
            (std::vector<std::wstring>{L"8", L"7", L"6", L"5", L"4", L"3", L"2", L"1", L"0", L"8"}));
  // The input box shows the eight paths in turn and then the first again, so nine texts are
  // expected.
  std::vector<std::wstring> shown = selection;
  shown.push_back(selection[0]);
  EXPECT_EQ(input.painted, shown);

  // The PNG is an image the window does not convert: listed, not passed over.
  ASSERT_EQ(host.messages.size(), 1u);
  // notes.txt is left out of the total: 8 selected less 1 passed over gives 7, of which the broken
  // BMP and the PNG fail.
  EXPECT_EQ(host.messages[0].text,
            L"Done\n\n2 of 7 files could not be converted:\n" + selection[3] + L": not an image we decode\n" +
                selection[6] + L": not a TIFF, BMP or HD Photo image" +
                L"\n\nThis window converts TIFF, BMP and HD Photo files; vexmora-convert "
                L"--to converts other images.");
  EXPECT_EQ(host.messages[0].caption, L"Conversion");
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::Warning);
  EXPECT_TRUE(host.messages[0].waitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Converting leaves the selection and the quality as they were, so a second click would repeat
  // the run.
  EXPECT_EQ(Selection(), selection);
  EXPECT_EQ(dlg.m_quality, 0.4f);
}

TEST_F(ConvertTest, SaysDoneAloneWhenEveryFileWasConverted) {
  // The text file is neither converted nor a failure, so the box stays at a plain "Done" without
  // the warning icon.
  Select({Copy("bmp/rgb24.bmp", "a.bmp"), Garbage("skipped.txt")});
  Click(IDC_CONVERT);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Done");
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::None);
  EXPECT_TRUE(IsHdPhoto(dir / "a-40.hdp"));
}

TEST_F(ConvertTest, NamesTheOutputWithTheQualityAsTyped) {
  const std::wstring input = Copy("bmp/rgb24.bmp", "a.bmp");
  Select({input});
  Type(IDC_QUALITY, L"0.35");
  Click(IDC_CONVERT);  // the box's kill-focus stores 0.35 first
  // The suffix is the quality in hundredths, rounded: 0.35f lies just below 0.35, and cutting off
  // 34.999999 would give 34.
  EXPECT_TRUE(IsHdPhoto(dir / "a-35.hdp"));
  EXPECT_EQ(host.messages.back().text, L"Done");
}

TEST_F(ConvertTest, AStoredZeroMeansTheDefaultQuality) {
  Select({Copy("bmp/rgb24.bmp", "a.bmp")});
  Type(IDC_QUALITY, L"0");
  Click(IDC_CONVERT);
  // Clicking Convert takes the focus from the quality box, so the range message comes first and
  // the closing box second.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text, L"Enter a number between 0.01 and 1.");
  EXPECT_EQ(host.messages[1].text, L"Done");
  EXPECT_TRUE(IsHdPhoto(dir / "a-40.hdp"));
}

// The range message does not stop a later Convert; the stored number names the output.
TEST_F(ConvertTest, ARejectedQualityIsUsedAsStored) {
  Select({Copy("bmp/rgb24.bmp", "a.bmp")});
  Type(IDC_QUALITY, L"5");
  Click(IDC_CONVERT);
  EXPECT_TRUE(IsHdPhoto(dir / "a-500.hdp"));
  Type(IDC_QUALITY, L"-0.3");
  Click(IDC_CONVERT);
  // The expected name fits adding a half and cutting toward zero: -30 + 0.5 = -29.5 becomes -29.
  // The second hyphen is the minus sign.
  EXPECT_TRUE(IsHdPhoto(dir / "a--29.hdp"));
  // Two clicks give two boxes each, the range message and then "Done"; the selection survives the
  // first click, so a.bmp is converted again.
  ASSERT_EQ(host.messages.size(), 4u);
  EXPECT_EQ(host.messages[3].text, L"Done");
}

TEST_F(ConvertTest, TheSameFileTwiceIsConvertedTwice) {
  const std::wstring input = Copy("tiff/rgb-3c-8b.tiff", "a.tif");
  Select({input, input});
  PaintRecorder count(Label(IDC_FILE_COUNT), [this] { return Label(IDC_FILE_COUNT)->text(); });
  Click(IDC_CONVERT);
  // Duplicates are not merged. The second run writes a-40.hdp again without a complaint, because
  // both outputs come from the same input, unlike a.tif and a.bmp in the next test.
  EXPECT_EQ(count.painted, (std::vector<std::wstring>{L"2", L"1", L"0", L"2"}));
  EXPECT_TRUE(IsHdPhoto(dir / "a-40.hdp"));
  EXPECT_EQ(host.messages.back().text, L"Done");
}

// photo.hdp would become photo.tif, which is the other input: it is left
// alone and listed, and of a.tif and a.bmp only the first writes a-40.hdp.
TEST_F(ConvertTest, NeverReplacesAnInputNorWritesAnOutputTwice) {
  // The extensions contradict the contents on purpose: photo.tif and a.tif hold BMPs, a.bmp holds
  // a TIFF. The names alone create the clashes.
  const std::vector<std::wstring> selection = {
      Copy("jxr/Format_BGR888.jxr", "photo.hdp"), Copy("bmp/rgb24.bmp", "photo.tif"),
      Copy("bmp/pal8.bmp", "a.tif"), Copy("tiff/rgb-3c-8b.tiff", "a.bmp")};
  // Read before Convert, so that the comparison afterwards shows the input untouched.
  const std::vector<uint8_t> tif = ReadFileBytes(dir / "photo.tif");
  Select(selection);
  Click(IDC_CONVERT);
  EXPECT_EQ(ReadFileBytes(dir / "photo.tif"), tif);
  EXPECT_TRUE(IsHdPhoto(dir / "photo-40.hdp"));
  EXPECT_TRUE(IsHdPhoto(dir / "a-40.hdp"));
  // Four inputs plus photo-40.hdp and a-40.hdp; the two refused files add nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 6);
  EXPECT_EQ(host.messages.back().text, L"Done\n\n2 of 4 files could not be converted:\n" + selection[0] +
                                           L": the output would replace the input " + selection[1] + L"\n" +
                                           selection[3] + L": the output " + Wide(dir / "a-40.hdp") +
                                           L" would be written by " + selection[2] + L" too");
}

// The window and vexmora-convert run one batch runner: the same files at the
// same quality give the same bytes.
TEST_F(ConvertTest, WritesTheConvertersBytes) {
  const std::vector<std::wstring> selection = {Copy("tiff/rgb-3c-8b.tiff", "photo.tif"),
                                               Copy("bmp/rgb24.bmp", "pic.bmp"),
                                               Copy("jxr/Format_BGR888.jxr", "scan.hdp")};
  Select(selection);
  Type(IDC_QUALITY, L"0.35");
  Click(IDC_CONVERT);
  ASSERT_EQ(host.messages.back().text, L"Done");
  // The converter gets its own folder because its outputs have the same names as the window's.
  // Equal bytes therefore also mean that the folder leaves no trace in an output.
  const fs::path converter = dir / "converter";
  fs::create_directory(converter);
  QStringList arguments = {QStringLiteral("-q"), QStringLiteral("0.35")};
  for (const char* name : {"photo.tif", "pic.bmp", "scan.hdp"}) {
    fs::copy_file(dir / name, converter / name);
    arguments << QString::fromStdString((converter / name).string());
  }
  QProcess run;
  run.start(QStringLiteral(VEXMORA_CONVERT_PATH), arguments);
  // The limit is in milliseconds, so the converter has one minute for the three files.
  ASSERT_TRUE(run.waitForFinished(60000));
  ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  for (const char* name : {"photo-35.hdp", "pic-35.hdp", "scan.tif"}) {
    ASSERT_TRUE(fs::exists(converter / name)) << name;
    EXPECT_EQ(ReadFileBytes(dir / name), ReadFileBytes(converter / name)) << name;
  }
}

TEST_F(ConvertTest, WithoutAFactoryNothingIsConvertedAndTheBoxSaysSo) {
  const std::vector<std::wstring> selection = {Copy("bmp/rgb24.bmp", "a.bmp"), Copy("bmp/rgb24.bmp", "b.bmp"),
                                               Garbage("c.txt")};
  Select(selection);
  // Cleared after the drop, so the selection is made as usual and the conversion alone has to do
  // without the factory.
  dlg.m_factory = nullptr;
  Click(IDC_CONVERT);
  EXPECT_FALSE(fs::exists(dir / "a-40.hdp"));
  // The text file is still passed over, hence 2 of 2; both images are listed with the same reason.
  EXPECT_EQ(host.messages.back().text, L"Done\n\n2 of 2 files could not be converted:\n" + selection[0] +
                                           L": the imaging component is not available\n" + selection[1] +
                                           L": the imaging component is not available");
  EXPECT_EQ(Text(IDC_FILE_COUNT), L"3");
}

}  // namespace
}  // namespace vexmora::test
