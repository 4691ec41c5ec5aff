// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// CVexmoraDlg: the one dialog. It holds the selection, the quality and the
// imaging factory; its handlers choose files, read the quality, convert and
// open the manual.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/batch_run.h"
#include "imaging/com/com.h"
#include "imaging/com/interfaces.h"
#include "res/resource.h"
#include "ui/control.h"
#include "ui/desktop_host.h"
#include "ui/dialog.h"
#include "ui/icon.h"

// The executable's folder, ending in '/'; written when the dialog opens, read by Help.
extern std::wstring g_programDir;

class CVexmoraDlg : public ui::Dialog {
 public:
  static constexpr int kMaxFiles = 1000;

  explicit CVexmoraDlg(ui::DesktopHost& host = ui::DefaultDesktopHost());
  ~CVexmoraDlg() override;

  // Files the window opens with, selected as a drop would select them (the
  // first 1000); given before it opens.
  void SelectAtStart(std::vector<std::wstring> paths) { m_startFiles = std::move(paths); }

  // Entries 0 to m_fileCount - 1 are the selection; the rest keep what they held.
  std::array<std::wstring, kMaxFiles> m_files;
  int32_t m_fileCount = 0;
  ComPtr<IWICImagingFactory> m_factory;  // empty: nothing is converted
  ui::Icon m_hIcon;
  ui::Edit m_inputEdit;
  float m_quality = 0.0f;
  ui::Static m_countText;
  // A batch that runs longer shows its progress and a Cancel button.
  std::chrono::milliseconds m_progressDelay{1000};

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnDropFiles(const std::vector<std::wstring>& paths) override;

 private:
  void OnBnClickedConvert();
  void OnBnClickedBrowse();
  void OnEnKillfocusInputFile();
  void OnEnKillfocusQuality();
  void OnBnClickedPreset35dB();
  void OnBnClickedPreset38dB();
  void OnBnClickedPreset41dB();
  void OnBnClickedPreset44dB();
  void OnBnClickedPreset47dB();
  void OnBnClickedPreset50dB();
  void OnBnClickedPreset53dB();
  void OnBnClickedPreset56dB();
  void OnBnClickedHelp();

  // The first 1000 paths become the selection, which is then shown.
  void ReplaceSelection(const std::vector<std::wstring>& paths);
  // The first selected path in the input box, the count, painted at once.
  void ShowSelection();
  void ShowCount(int count);
  void SetPreset(float quality);

  // The batch runner converts the files on every core while the window
  // counts them down and stays painted; true when the user was looking at
  // the application as the batch ended.
  bool ConvertFiles(vexmora::DialogBatch& batch, float quality);
  // The file being worked on and how many remain, itself included, painted at once.
  void ShowProgress(const std::wstring& input, int remaining);
  // Each entry whose turn has come.
  void ShowDue(vexmora::DialogBatch& batch);

  std::vector<std::wstring> m_startFiles;

  static const ui::MessageEntry<CVexmoraDlg> kMessageMap[];
};
