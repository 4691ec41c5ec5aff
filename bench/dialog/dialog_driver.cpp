// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Opens the dialog with the files named on the command line selected,
// presses Convert and prints the seconds until the closing box, then the
// box's first line. The box is answered at once, as a user who reads nothing
// would.
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/vexmora_dlg.h"
#include "imaging/com/com.h"
#include "imaging/concurrency/thread_pool.h"
#include "res/resource.h"
#include "ui/desktop_host.h"

namespace {

class AnsweringHost : public ui::DesktopHost {
 public:
  void ShowMessageBox(const ui::MessageBoxRequest& request) override { boxes.push_back(request.text); }
  std::optional<std::vector<std::wstring>> GetOpenFileNames(const ui::OpenFilesRequest&) override {
    return std::nullopt;
  }
  bool HasDefaultApplication(const std::wstring&) override { return false; }
  bool OpenDocument(const std::wstring&) override { return false; }
  void Notify(const std::wstring&, const std::wstring&) override {}
  std::vector<std::wstring> boxes;
};

}  // namespace

int main(int argc, char** argv) {
  // As the application's own main() does.
  vexmora::CapAllocatorArenas();
  QApplication application(argc, argv);
  CoInitialize(nullptr);
  int status = 0;
  {
    AnsweringHost host;
    CVexmoraDlg dlg(host);
    std::vector<std::wstring> files;
    for (int i = 1; i < argc; ++i) files.push_back(QString::fromLocal8Bit(argv[i]).toStdWString());
    dlg.SelectAtStart(files);
    dlg.Create();
    auto* convert = qobject_cast<QPushButton*>(dlg.ControlWidget(IDC_CONVERT));
    const auto start = std::chrono::steady_clock::now();
    convert->click();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const std::wstring box = host.boxes.empty() ? L"(no box)" : host.boxes.back();
    std::printf("%.3f\n%ls\n", seconds.count(), box.substr(0, box.find(L'\n')).c_str());
    status = box == L"Done" ? 0 : 1;
  }
  CoUninitialize();
  return status;
}
