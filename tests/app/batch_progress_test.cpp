// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// "Convert" on the batch runner: the count the window paints while the files
// convert side by side, each failure's reason in the closing box, the
// progress bar and its Cancel, and the notification of a batch that ends
// while the user looks elsewhere.

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/app/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// A 24-bit BMP of width x height with content no encoder finds trivial.
std::vector<uint8_t> NoisyBmp(int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 takes 9 bytes of pixels and a
  // stride of 12, while 512 needs no padding at 1536.
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t pixels = static_cast<uint32_t>(stride * height);
  // The 54 bytes are the 14-byte file header and the 40-byte info header. The vector starts
  // zeroed, so the padding and the fields not set below, such as the compression at offset 30,
  // stay 0, which means uncompressed.
  std::vector<uint8_t> bytes(54 + pixels);
  // Writes the low byte first, as BMP stores its numbers, whatever the byte order of the machine.
  const auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  // Planes and bits per pixel are 16-bit fields; their high bytes are already 0.
  bytes[26] = 1;
  bytes[28] = 24;
  put32(34, pixels);
  // The fixed seed makes the content the same on each call with the same size, so outputs of two
  // such files can be compared byte for byte.
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      uint8_t* pixel = &bytes[54 + static_cast<size_t>(y * stride + x * 3)];
      // The top bits of the state add noise of 0 to 15, 0 to 31 and 0 to 63 to gradients in blue,
      // green and red; sums above 255 wrap in the cast.
      pixel[0] = static_cast<uint8_t>(x + (state >> 28));
      pixel[1] = static_cast<uint8_t>(y + (state >> 27));
      pixel[2] = static_cast<uint8_t>((x ^ y) + (state >> 26));
    }
  }
  return bytes;
}

// Counts the direct entries of dir, subfolders included, without going into them.
size_t FilesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Adds to the dialog fixture a temporary folder for inputs and outputs, and a way to act on the
// window while Convert is still running.
class BatchProgressTest : public DialogTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so the dialog fixture is not set up and the test body
    // does not run.
    if (CorpusDir().empty()) GTEST_SKIP() << "the corpus folder is absent";
    DialogTest::SetUp();
  }
  std::wstring Copy(const std::string& corpusFile, const std::string& name) {
    // copy_file throws when the target exists, so each name can be used only once in a test.
    fs::copy_file(CorpusDir() / corpusFile, dir / name);
    return Wide(dir / name);
  }
  // Runs check every millisecond while Convert runs, until it answers true.
  void WhileConverting(std::function<bool()> check) {
    // The timer fires only while an event loop runs, so this must be called before the click on
    // Convert. Its parent is the window, which deletes it; check is copied into the connection,
    // but what it captures by reference must outlive the polling.
    QTimer* poll = new QTimer(dlg.Window());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
      if (check()) poll->stop();
    });
    poll->start(1);
  }
  // Null when the window has no progress bar among its descendants, which is how a test sees that
  // the bar is gone.
  QProgressBar* Bar() const { return dlg.Window()->findChild<QProgressBar*>(); }

  TempDir dir;
};

// Files convert side by side, yet the count still goes down by one in the
// selection's order, skipped files included, then 0, then the whole count.
TEST_F(BatchProgressTest, TheCountGoesDownByOneInOrder) {
  std::vector<std::wstring> selection;
  // Six files of each kind, each with its own stem: a.tif and a.bmp would both ask for the output
  // a-40.hdp, and that is a failure.
  for (int i = 0; i < 24; ++i) {
    const std::string stem = "f" + std::to_string(i);
    switch (i % 4) {
      case 0:
        selection.push_back(Copy("tiff/rgb-3c-8b.tiff", stem + ".tif"));
        break;
      case 1:
        selection.push_back(Copy("bmp/rgb24.bmp", stem + ".bmp"));
        break;
      case 2:
        selection.push_back(Copy("jxr/Format_BGR888.jxr", stem + ".hdp"));
        break;
      default:
        // A readable BMP under a .txt name: it is skipped for its extension, not for its content.
        selection.push_back(Copy("bmp/rgb24.bmp", stem + ".txt"));
        break;
    }
  }
  ASSERT_TRUE(Drop(selection));
  // Both recorders must be in place before the click, because the batch is over when Click
  // returns.
  PaintRecorder count(Label(IDC_FILE_COUNT), [this] { return Label(IDC_FILE_COUNT)->text(); });
  PaintRecorder input(Edit(IDC_INPUT_FILE), [this] { return Edit(IDC_INPUT_FILE)->text(); });
  Click(IDC_CONVERT);
  std::vector<std::wstring> expected;
  // 24 down to 0 makes 25 values; the whole count after them is the 26th.
  for (int i = 24; i >= 0; --i) expected.push_back(std::to_wstring(i));
  expected.push_back(L"24");
  EXPECT_EQ(count.painted, expected);
  std::vector<std::wstring> shown = selection;
  // After the last file the box goes back to the first one of the selection.
  shown.push_back(selection[0]);
  EXPECT_EQ(input.painted, shown);
  EXPECT_EQ(host.messages.back().text, L"Done");
  // The 24 inputs stay, and the 18 that are not .txt have one output each.
  EXPECT_EQ(FilesIn(dir.path()), 24u + 18u);
}

struct ReasonCase {
  // Names the file in the folder, and the test through CaseName.
  std::string name;
  // Makes the file the row names in folder.
  std::function<void(const fs::path& folder)> make;
  // The reason, given the folder.
  std::function<std::wstring(const fs::path& folder)> reason;
};

// GoogleTest finds this by argument type and prints the row's name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class FailureReasons : public BatchProgressTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(FailureReasons, TheBoxGivesEachFileItsReason) {
  const ReasonCase& c = GetParam();
  c.make(dir.path());
  // Drop has to accept whatever exists under the name, folders and FIFOs included; only for a name
  // that does not exist is its answer ignored.
  ASSERT_TRUE(Drop({Wide(dir / c.name)}) || !fs::exists(dir / c.name));
  if (!fs::exists(dir / c.name)) {
    // A name that is gone by the time Convert is pressed.
    dlg.m_files[0] = Wide(dir / c.name);
    dlg.m_fileCount = 1;
  }
  Click(IDC_CONVERT);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Done\n\n1 of 1 file could not be converted:\n" + Wide(dir / c.name) +
                                       L": " + c.reason(dir.path()));
  EXPECT_EQ(host.messages[0].icon, ui::MessageIcon::Warning);
}

// The inner lambda keeps its own copy of the text, since the table is built long before the tests
// ask for the reason.
const auto kFixed = [](std::wstring reason) { return [reason](const fs::path&) { return reason; }; };

// Each row makes one selected file fail for a different cause. Reasons that quote a path are
// computed from the folder, which is known only when the test runs.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureReasons,
    ::testing::Values(
        ReasonCase{"broken.tif",
                   [](const fs::path& d) {
                     WriteFileBytes(d / "broken.tif", {'n', 'o', 'p', 'e'});
                   },
                   kFixed(L"not an image we decode")},
        ReasonCase{"gone.bmp", [](const fs::path&) {}, kFixed(L"no such file")},
        ReasonCase{"album.tif", [](const fs::path& d) { fs::create_directory(d / "album.tif"); },
                   kFixed(L"not a regular file but a folder")},
        ReasonCase{"pipe.bmp",
                   [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe.bmp").c_str(), 0600), 0); },
                   kFixed(L"not a regular file but a FIFO")},
        ReasonCase{"kept.bmp",
                   [](const fs::path& d) {
                     fs::copy_file(CorpusDir() / "bmp/rgb24.bmp", d / "kept.bmp");
                     // The quality of 0.4 gives outputs the suffix -40, so this folder sits
                     // exactly where the output of kept.bmp would go.
                     fs::create_directory(d / "kept-40.hdp");
                   },
                   [](const fs::path& d) {
                     return L"the output " + Wide(d / "kept-40.hdp") +
                            L" is a folder, not a file: it is left alone";
                   }},
        ReasonCase{
            "drawing.png",
            [](const fs::path& d) { fs::copy_file(CorpusDir() / "other/basn2c16.png", d / "drawing.png"); },
            kFixed(L"not a TIFF, BMP or HD Photo image\n\nThis window converts TIFF, BMP and HD Photo files; "
                   L"vexmora-convert --to converts other images.")}),
    [](const auto& info) { return test::CaseName(info.param.name); });

// More failures than the box lists: all of them, with reasons, go behind Show Details.
TEST_F(BatchProgressTest, EveryFailureIsInTheDetails) {
  std::vector<std::wstring> selection;
  // Twelve failures are two more than the ten the box lists, hence the "and 2 more" below.
  for (int i = 0; i < 12; ++i) {
    const fs::path file = dir / ("broken-" + std::to_string(i) + ".bmp");
    // The BMP signature followed by a single byte: the header is cut short, so decoding has to
    // fail.
    WriteFileBytes(file, {'B', 'M', 0});
    selection.push_back(Wide(file));
  }
  ASSERT_TRUE(Drop(selection));
  Click(IDC_CONVERT);
  std::wstring details;
  // The details hold one line per file in the selection's order, the last one ending in a newline
  // too.
  for (const std::wstring& file : selection) details += file + L": not an image we decode\n";
  EXPECT_EQ(host.messages.back().details, details);
  EXPECT_NE(host.messages.back().text.find(L"and 2 more (Show Details lists them all)"), std::wstring::npos);
}

// The box as the desktop shows it, saved beside the dialog's screenshot.
TEST(FailureBox, ShowsEachFilesReason) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the corpus folder is absent";
  ComApartment com;
  TempDir dir;
  fs::copy_file(CorpusDir() / "bmp/rgb24.bmp", dir / "photo.bmp");
  fs::copy_file(CorpusDir() / "other/basn2c16.png", dir / "drawing.png");
  WriteFileBytes(dir / "broken.tif", {'n', 'o', 'p', 'e'});
  // With the real desktop host the closing box is a real QMessageBox, not a recorded message, so
  // something has to press its button.
  CVexmoraDlg dlg(ui::DefaultDesktopHost());
  dlg.SelectAtStart({Wide(dir / "photo.bmp"), Wide(dir / "broken.tif"), Wide(dir / "drawing.png")});
  dlg.Create();
  ASSERT_TRUE(ActivateWindow(dlg.Window()));
  QString text;
  bool saved = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The box is not up yet: the next tick looks again.
    if (!box) return;
    poll.stop();
    text = box->text();
    const QString folder = QStringLiteral(VEXMORA_SCREENSHOT_DIR);
    saved = QDir().mkpath(folder) && box->grab().save(folder + QStringLiteral("/vexmora-failures.png"));
    // Ends the box's modal loop, which lets the click on Convert below return. The text and the
    // picture are taken before this.
    box->button(QMessageBox::Ok)->click();
  });
  // Started before the click, which does not return until the box is closed.
  poll.start(10);
  qobject_cast<QPushButton*>(dlg.ControlWidget(IDC_CONVERT))->click();
  EXPECT_TRUE(saved);
  EXPECT_EQ(text.toStdWString(),
            L"Done\n\n2 of 3 files could not be converted:\n" + Wide(dir / "broken.tif") +
                L": not an image we decode\n" + Wide(dir / "drawing.png") +
                L": not a TIFF, BMP or HD Photo image\n\nThis window converts TIFF, BMP and "
                L"HD Photo files; vexmora-convert --to converts other images.");
  EXPECT_TRUE(fs::exists(dir / "photo-40.hdp"));
}

// Cancel lets the files in progress end: each output there is whole, no
// temporary file is left, and the rest are not started.
TEST_F(BatchProgressTest, CancelStopsAfterTheFilesInProgress) {
  const std::vector<uint8_t> photo = NoisyBmp(512, 512);
  const fs::path reference = dir / "reference";
  fs::create_directory(reference);
  WriteFileBytes(reference / "photo.bmp", photo);
  ASSERT_TRUE(Drop({Wide(reference / "photo.bmp")}));
  Click(IDC_CONVERT);
  // The same pixels converted without a cancel: the measure of a whole output for each file of the
  // batch.
  const std::vector<uint8_t> whole = ReadFileBytes(reference / "photo-40.hdp");
  ASSERT_FALSE(whole.empty());

  const fs::path batch = dir / "batch";
  fs::create_directory(batch);
  constexpr int kFiles = 80;
  std::vector<std::wstring> selection;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path file = batch / ("photo-" + std::to_string(100 + i) + ".bmp");
    // Starting at 100 keeps the names equally long, photo-100 to photo-179, so they sort in the
    // selection's order.
    WriteFileBytes(file, photo);
    selection.push_back(Wide(file));
  }
  ASSERT_TRUE(Drop(selection));
  // Shows the bar without the usual wait, so that it can be caught while files remain.
  dlg.m_progressDelay = std::chrono::milliseconds(0);
  bool barShown = false;
  WhileConverting([&] {
    QProgressBar* bar = Bar();
    // Waits until the bar has counted at least one file, so that Cancel comes in the middle of the
    // batch and not before it.
    if (!bar || !bar->isVisible() || bar->value() < 1) return false;
    barShown = true;
    EXPECT_EQ(bar->maximum(), kFiles);
    const QString folder = QStringLiteral(VEXMORA_SCREENSHOT_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(bar->window()->grab().save(folder + QStringLiteral("/vexmora-progress.png")));
    QPushButton* cancel = bar->window()->findChild<QPushButton*>();
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    return true;
  });
  Click(IDC_CONVERT);
  // Without this a batch that ended before the bar was seen would go on to the checks below with
  // Cancel never pressed.
  ASSERT_TRUE(barShown);
  EXPECT_EQ(Bar(), nullptr) << "the bar is gone with the batch";

  size_t outputs = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(batch)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".bmp")) continue;
    // Besides the inputs only finished outputs may be here; any other name, such as that of a
    // temporary file, is a leftover.
    ASSERT_TRUE(name.ends_with("-40.hdp")) << name << " is left behind";
    EXPECT_EQ(ReadFileBytes(entry.path()), whole) << name << " is not whole";
    ++outputs;
  }
  EXPECT_GE(outputs, 1u) << "what was converted stays";
  EXPECT_LT(outputs, static_cast<size_t>(kFiles)) << "the batch did not stop";
  // The number in the message must agree with the outputs found on disk.
  EXPECT_EQ(host.messages.back().text, L"Cancelled\n\n" + std::to_wstring(outputs) + L" of " +
                                           std::to_wstring(kFiles) +
                                           L" files were converted; the others were left as they were.");
  // The selection survives the cancel: the count shows all 80 files again, not those that were
  // left.
  EXPECT_EQ(Text(IDC_FILE_COUNT), std::to_wstring(kFiles));
}

// Input to the window waits while a batch runs: a drop does not replace the
// selection being converted.
TEST_F(BatchProgressTest, TheWindowTakesNoInputWhileConverting) {
  // Files that take a while, so the drop comes before the end.
  std::vector<std::wstring> selection;
  for (int i = 0; i < 8; ++i) {
    const fs::path file = dir / ("photo-" + std::to_string(i) + ".bmp");
    WriteFileBytes(file, NoisyBmp(512, 512));
    selection.push_back(Wide(file));
  }
  const std::wstring other = Copy("bmp/rgb24.bmp", "other.bmp");
  ASSERT_TRUE(Drop(selection));
  // Starts as true so that the test fails if the drop was never tried during the conversion.
  bool dropTaken = true;
  WhileConverting([&] {
    dropTaken = Drop({other});
    // One attempt is enough; the polling stops after it.
    return true;
  });
  Click(IDC_CONVERT);
  EXPECT_FALSE(dropTaken);
  EXPECT_EQ(Selection(), selection);
  EXPECT_FALSE(fs::exists(dir / "other-40.hdp"));
}

// A row of the table: where the user is looking, and how many notifications the desktop should
// then get.
struct ForegroundCase {
  bool elsewhere;  // another window is active as the batch ends
  size_t notifications;
};

class BatchNotification : public BatchProgressTest, public ::testing::WithParamInterface<ForegroundCase> {};

TEST_P(BatchNotification, TellsTheDesktopOnlyWhenTheUserLooksElsewhere) {
  ASSERT_TRUE(Drop({Copy("bmp/rgb24.bmp", "a.bmp"), Copy("tiff/rgb-3c-8b.tiff", "b.tif")}));
  // A second top-level window; making it active takes the focus from the dialog before the batch
  // starts.
  QWidget elsewhere;
  if (GetParam().elsewhere) {
    ASSERT_TRUE(ActivateWindow(&elsewhere));
  }
  Click(IDC_CONVERT);
  // An assertion rather than an expectation, because the checks below read the first element.
  ASSERT_EQ(host.notifications.size(), GetParam().notifications);
  if (GetParam().notifications) {
    EXPECT_EQ(host.notifications[0].first, L"Conversion done");
    EXPECT_EQ(host.notifications[0].second, L"2 of 2 files converted");
  }
  // The closing box appears in both cases; the notification comes on top of it.
  EXPECT_EQ(host.messages.back().text, L"Done");
}

INSTANTIATE_TEST_SUITE_P(Table, BatchNotification,
                         ::testing::Values(ForegroundCase{false, 0}, ForegroundCase{true, 1}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the flag
                           // is turned into words.
                           return std::string(info.param.elsewhere ? "LookingElsewhere"
                                                                   : "LookingAtTheWindow");
                         });

}  // namespace
}  // namespace vexmora::test
