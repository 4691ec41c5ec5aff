// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// How vexmora starts: with files from its command line, answering --help and
// --version on the terminal without a display, under the desktop file's id.

#include <sys/wait.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "app/vexmora_app.h"
#include "conversion/program_identity.h"
#include "tests/app/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process to see its answers on the terminal, and builds the
// application and dialog objects in the test itself for the rest. The child runs under a shell,
// its output is read from a pipe to the end, and only then is its exit status taken. The
// start-file tests hand paths to the dialog before it is created and then read its fields and
// controls.
struct Answer {
  int exitCode;
  std::string output;  // standard output and error together
};

// The program run with no display at all, so a window could not open;
// environment: settings given to it besides ("NAME=value ...").
Answer RunWithoutDisplay(const std::string& arguments, const std::string& environment = {}) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment + " '" +
                              VEXMORA_APP_PATH "' " + arguments + " 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  Answer answer{-1, {}};
  if (!pipe) return answer;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) answer.output.append(buffer, n);
  const int status = pclose(pipe);
  answer.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return answer;
}

TEST(StartUp, HelpAndVersionNeedNoWindow) {
  for (const char* help : {"--help", "-h"}) {
    const Answer answer = RunWithoutDisplay(help);
    EXPECT_EQ(answer.exitCode, 0) << answer.output;
    // A search limited to position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(answer.output.rfind("Usage: vexmora [FILE...]\n", 0), 0u) << answer.output;
  }
  const Answer answer = RunWithoutDisplay("a.tif --version");
  EXPECT_EQ(answer.exitCode, 0) << answer.output;
  EXPECT_EQ(answer.output.rfind(
                "vexmora " VEXMORA_VERSION "\nCopyright (c) 2026 The Vexmora authors\nLicence: MIT", 0),
            0u)
      << answer.output;
}

// Not the toolkit's abort and its advice to reinstall: one line that says
// what is missing and what converts without it. A display that is named but
// does not answer is the same as none.
TEST(StartUp, WithoutADisplayItSaysSoInOneLine) {
  const TempDir dir;
  const std::string line =
      "vexmora: no display to open the window on; vexmora-convert converts without one\n";
  for (const std::string& environment :
       {std::string(), "WAYLAND_DISPLAY='" + (dir / "none").string() + "'"}) {
    SCOPED_TRACE(environment);
    for (const char* arguments : {"", "a.tif"}) {
      const Answer answer = RunWithoutDisplay(arguments, environment);
      EXPECT_EQ(answer.exitCode, 1);
      EXPECT_EQ(answer.output, line);
    }
  }
}

TEST(StartUp, AnUnknownOptionIsAUsageErrorAndOpensNoWindow) {
  // The offscreen platform would let a window open here, and the program would then keep running
  // with the read below waiting for it.
  const std::string command = "QT_QPA_PLATFORM=offscreen '" VEXMORA_APP_PATH "' --bogus 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(output.find("vexmora: unknown option --bogus\nTry 'vexmora --help'"), std::string::npos)
      << output;
}

// The desktop matches a window to its desktop file by the window's
// application id, so the two must be the same.
TEST(StartUp, TheApplicationIdIsTheDesktopFilesId) {
  EXPECT_TRUE(fs::exists(fs::path(VEXMORA_SOURCE_DIR) / "res" / (std::string(kDesktopId) + ".desktop")));
  CVexmoraApp app;
  EXPECT_EQ(app.DesktopId(), kDesktopId);
  // Both names are global to the process, so they are saved here and put back at the end for the
  // tests that follow.
  const QString name = QCoreApplication::applicationName();
  const QString desktopFileName = QGuiApplication::desktopFileName();
  ui::SetDesktopId(app.DesktopId());
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), kDesktopId) << "X11's class";
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kDesktopId) << "Wayland's app_id";
  QCoreApplication::setApplicationName(name);
  QGuiApplication::setDesktopFileName(desktopFileName);
}

// Files from the command line are selected as a drop selects them.
class StartFilesTest : public ::testing::Test {
 protected:
  std::wstring Copy(const std::string& corpusFile, const std::string& name) {
    fs::copy_file(CorpusDir() / corpusFile, dir / name);
    return Wide(dir / name);
  }
  void Open(const std::vector<std::wstring>& files) {
    dlg.SelectAtStart(files);
    dlg.Create();
    ASSERT_TRUE(ActivateWindow(dlg.Window()));
  }
  std::wstring Shown(int id) const {
    // The cast gives null for a widget of another class, which selects the label branch. Pass only
    // ids of line edits and labels.
    if (auto* edit = qobject_cast<QLineEdit*>(dlg.ControlWidget(id))) return edit->text().toStdWString();
    return qobject_cast<QLabel*>(dlg.ControlWidget(id))->text().toStdWString();
  }

  // The dialog is built with the host and so is declared after it. Members are destroyed in
  // reverse, so the dialog goes first and the folder last.
  TempDir dir;
  ComApartment com;
  ScriptedDesktopHost host;
  CVexmoraDlg dlg{host};
};

TEST_F(StartFilesTest, OpensWithThemSelectedAndConvertsThem) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the corpus folder is absent";
  const std::vector<std::wstring> files = {Copy("jxr/testcard_rgb8.jxr", "a.jxr"),
                                           Copy("tiff/rgb-3c-8b.tiff", "b.tiff")};
  Open(files);
  EXPECT_EQ(dlg.m_fileCount, 2);
  EXPECT_EQ(Shown(IDC_FILE_COUNT), L"2");
  EXPECT_EQ(Shown(IDC_INPUT_FILE), files[0]);
  QTest::mouseClick(qobject_cast<QPushButton*>(dlg.ControlWidget(IDC_CONVERT)), Qt::LeftButton);
  // The JPEG XR file becomes a TIFF; the TIFF becomes an HD Photo file whose "-40" is the quality
  // 0.40 in percent.
  EXPECT_TRUE(fs::exists(dir / "a.tif"));
  EXPECT_TRUE(fs::exists(dir / "b-40.hdp"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, L"Done");
}

TEST_F(StartFilesTest, TakesTheFirst1000) {
  std::vector<std::wstring> files;
  // The paths need not exist, since the files are only selected here and not converted.
  for (int i = 0; i < 1200; ++i) files.push_back(L"/nowhere/f" + std::to_wstring(i) + L".tif");
  Open(files);
  EXPECT_EQ(dlg.m_fileCount, 1000);
  EXPECT_EQ(Shown(IDC_FILE_COUNT), L"1000");
  // Index 999 is the last one kept: the first 1000 stay in their order and the 200 after them are
  // dropped.
  EXPECT_EQ(dlg.m_files[999], files[999]);
}

}  // namespace
}  // namespace vexmora::test
