// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/vexmora_dlg.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "app/manual_path.h"
#include "conversion/batch_naming.h"
#include "conversion/failure_reason.h"
#include "imaging/concurrency/core_budget.h"
#include "res/icon_images.h"
#include "res/vexmora_dialog_template.h"
#include "ui/background_work.h"
#include "ui/data_exchange.h"
#include "ui/file_test.h"
#include "ui/float_text.h"
#include "ui/wait_cursor.h"
#include "ui/win_app.h"

// Joins the window to the batch code: handlers in kMessageMap turn clicks and lost focus into
// changes of m_files, m_fileCount and m_quality, and Convert turns those into a DialogBatch.
// Browsed, dropped and starting files pass through ReplaceSelection, while a typed path is taken
// when the input box loses focus. ConvertFiles runs the jobs in the background and posts each
// start and finish back to the window's thread, where ShowDue counts the files down. The selection
// is then shown again and the outcome reported.
std::wstring g_programDir;

namespace {

std::wstring QualityText(float quality) { return ui::FormatFixed(quality, 2); }

}  // namespace

const ui::MessageEntry<CVexmoraDlg> CVexmoraDlg::kMessageMap[] = {
    {ui::BN_CLICKED, IDC_CONVERT, &CVexmoraDlg::OnBnClickedConvert},
    {ui::BN_CLICKED, IDC_BROWSE, &CVexmoraDlg::OnBnClickedBrowse},
    {ui::EN_KILLFOCUS, IDC_QUALITY, &CVexmoraDlg::OnEnKillfocusQuality},
    {ui::BN_CLICKED, IDC_PRESET_35DB, &CVexmoraDlg::OnBnClickedPreset35dB},
    {ui::BN_CLICKED, IDC_PRESET_53DB, &CVexmoraDlg::OnBnClickedPreset53dB},
    {ui::BN_CLICKED, IDC_PRESET_38DB, &CVexmoraDlg::OnBnClickedPreset38dB},
    {ui::BN_CLICKED, IDC_PRESET_41DB, &CVexmoraDlg::OnBnClickedPreset41dB},
    {ui::BN_CLICKED, IDC_PRESET_44DB, &CVexmoraDlg::OnBnClickedPreset44dB},
    {ui::BN_CLICKED, IDC_PRESET_47DB, &CVexmoraDlg::OnBnClickedPreset47dB},
    {ui::BN_CLICKED, IDC_PRESET_50DB, &CVexmoraDlg::OnBnClickedPreset50dB},
    {ui::BN_CLICKED, IDC_OPEN_HELP, &CVexmoraDlg::OnBnClickedHelp},
    {ui::EN_KILLFOCUS, IDC_INPUT_FILE, &CVexmoraDlg::OnEnKillfocusInputFile},
    {ui::BN_CLICKED, IDC_PRESET_56DB, &CVexmoraDlg::OnBnClickedPreset56dB},
    // F1 opens the same manual as the Help button.
    {ui::COMMAND, ui::ID_HELP, &CVexmoraDlg::OnBnClickedHelp},
};

CVexmoraDlg::CVexmoraDlg(ui::DesktopHost& host)
    : ui::Dialog(kVexmoraDialogTemplate, host), m_hIcon(ui::LoadIcon(kMainFrameIcon)) {
  BindMessageMap<CVexmoraDlg>(kMessageMap);
}

CVexmoraDlg::~CVexmoraDlg() = default;

void CVexmoraDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::Dialog::DoDataExchange(dx);
  ui::DDX_Control(dx, IDC_INPUT_FILE, m_inputEdit);
  ui::DDX_Text(dx, IDC_QUALITY, m_quality);
  ui::DDV_MinMaxFloat(dx, m_quality, vexmora::kMinQuality, vexmora::kMaxQuality);
  ui::DDX_Control(dx, IDC_FILE_COUNT, m_countText);
}

bool CVexmoraDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  SetIcon(m_hIcon);
  // Without a factory the dialog still works; Convert then converts nothing.
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   m_factory.put_void());
  m_quality = vexmora::kDefaultQuality;
  GetDlgItem(IDC_QUALITY).SetWindowText(QualityText(m_quality));
  g_programDir = vexmora::ProgramDirectory(ui::ExecutablePath());
  m_fileCount = 0;
  DragAcceptFiles(true);
  // Comes after the reset of m_fileCount, which would otherwise drop the selection made here. An
  // empty list is skipped, leaving the input box untouched.
  if (!m_startFiles.empty()) OnDropFiles(m_startFiles);
  return true;
}

void CVexmoraDlg::OnBnClickedConvert() {
  ui::WaitCursor wait;
  const float quality = vexmora::EffectiveQuality(m_quality);
  if (m_fileCount == 0) {
    MessageBox(L"Source File is not specified", L"Source File ??");
    return;
  }
  // The batch keeps a span over m_files instead of copying the paths, so these entries must stay
  // unchanged until Outcome has copied what it needs. Slots beyond m_fileCount hold leftovers and
  // are cut off by first().
  vexmora::DialogBatch batch(std::span<const std::wstring>(m_files).first(static_cast<size_t>(m_fileCount)),
                             quality);
  // Shows leading entries that have no job, since their turn waits for no Started call. When no
  // entry has a job, this is the only place they are shown.
  ShowDue(batch);
  const bool inForeground = ConvertFiles(batch, quality);
  // A full countdown ends at 1, so the zero is set here, painted, and held for 100 ms before
  // ShowSelection puts the first path and the full count back.
  ShowCount(0);
  UpdateWindow();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ShowSelection();
  const vexmora::BatchOutcome outcome = batch.Outcome();
  if (!inForeground) {
    const vexmora::BatchNotification notification = vexmora::DoneNotification(outcome);
    Host().Notify(notification.summary, notification.body);
  }
  MessageBox(vexmora::DoneMessage(outcome), L"Conversion",
             outcome.failed.empty() && !outcome.cancelled ? ui::MessageIcon::None : ui::MessageIcon::Warning,
             vexmora::FailureDetails(outcome));
}

bool CVexmoraDlg::ConvertFiles(vexmora::DialogBatch& batch, float quality) {
  if (!m_factory) {
    // Every file is still walked and shown; none converts.
    for (size_t job = 0; job < batch.Jobs().size(); ++job) {
      // Started has to precede ShowDue, or Due would stop at this job. Finishing every job also
      // brings the done count up to the job count, so the outcome does not read as cancelled.
      batch.Started(job);
      ShowDue(batch);
      batch.Finished(job, vexmora::kNoImagingComponent);
    }
    return true;
  }
  ui::BackgroundWork work(*this,
                          {L"Conversion", L"Converting " + std::to_wstring(batch.Jobs().size()) + L" files",
                           L"Stopping after the files in progress..."},
                          static_cast<int>(batch.Jobs().size()), m_progressDelay);
  // The observer runs on the workers; the batch and the window change on this thread only.
  const vexmora::BatchObserver observer{[&](size_t job) {
                                          work.Post([&, job] {
                                            batch.Started(job);
                                            ShowDue(batch);
                                          });
                                        },
                                        [&](size_t job, const std::string& reason) {
                                          // job and reason are captured by value, since the posted
                                          // call can run after this callback has returned and
                                          // reason is only a reference to the caller's string.
                                          work.Post([&, job, reason] {
                                            batch.Finished(job, reason);
                                            work.SetProgress(batch.Done());
                                          });
                                        },
                                        nullptr, nullptr};
  // The window keeps every picture's metadata (the settings' default policy), as a careful archive tool must.
  const vexmora::EncoderSettings settings{
      vexmora::kBatchLossless, vexmora::kBatchCompressionQuality, quality, {}, {}};
  // m_factory only decides whether this point is reached; it is not handed to RunBatch. If stop
  // ends the run early, fewer Finished calls arrive and Outcome reports a cancel.
  work.Run([&](std::stop_token stop) {
    vexmora::RunBatch(batch.Jobs(), settings, vexmora::UsableCores(), observer, stop);
  });
  return work.EndedInForeground();
}

void CVexmoraDlg::OnBnClickedBrowse() {
  const std::optional<std::vector<std::wstring>> chosen = GetOpenFileNames(vexmora::BatchFileFilter());
  // A cancelled dialog leaves the selection, count included, as it was.
  if (chosen) ReplaceSelection(*chosen);
}

void CVexmoraDlg::OnDropFiles(const std::vector<std::wstring>& paths) { ReplaceSelection(paths); }

// Empty or unreadable text clears the selection, the path already shown leaves it alone, and
// another readable path becomes the whole selection. With 5 files selected, leaving the box
// untouched keeps 5, while changing it to another readable file leaves 1.
void CVexmoraDlg::OnEnKillfocusInputFile() {
  const std::wstring text = m_inputEdit.GetWindowText();
  if (text.empty()) {
    m_fileCount = 0;
    ShowCount(m_fileCount);
    UpdateWindow();
    return;
  }
  // Passing through the box keeps a selection it shows the first path of;
  // with nothing selected the text is tested like any other.
  if (m_fileCount > 0 && text == m_files[0]) return;
  if (!ui::TestOpenForReading(text)) {
    m_fileCount = 0;
    ShowCount(m_fileCount);
    m_inputEdit.SetWindowText(L"");
    UpdateWindow();
    return;
  }
  m_fileCount = 1;
  m_files[0] = text;
  ShowCount(m_fileCount);
  UpdateWindow();
}

void CVexmoraDlg::OnEnKillfocusQuality() { UpdateData(true); }

// The preset handlers name only a label; the number behind it comes from PresetQuality, so a
// changed preset value needs no edit here.
void CVexmoraDlg::OnBnClickedPreset35dB() { SetPreset(vexmora::PresetQuality("35dB")); }
void CVexmoraDlg::OnBnClickedPreset38dB() { SetPreset(vexmora::PresetQuality("38dB")); }
void CVexmoraDlg::OnBnClickedPreset41dB() { SetPreset(vexmora::PresetQuality("41dB")); }
void CVexmoraDlg::OnBnClickedPreset44dB() { SetPreset(vexmora::PresetQuality("44dB")); }
void CVexmoraDlg::OnBnClickedPreset47dB() { SetPreset(vexmora::PresetQuality("47dB")); }
void CVexmoraDlg::OnBnClickedPreset50dB() { SetPreset(vexmora::PresetQuality("50dB")); }
void CVexmoraDlg::OnBnClickedPreset53dB() { SetPreset(vexmora::PresetQuality("53dB")); }
void CVexmoraDlg::OnBnClickedPreset56dB() { SetPreset(vexmora::PresetQuality("56dB")); }

// The first candidate that opens for reading decides: if no viewer is installed or none starts,
// the user is told so and later copies are not tried. The last message is reached only when no
// candidate could be read.
void CVexmoraDlg::OnBnClickedHelp() {
  const std::array<std::wstring, 3> candidates = vexmora::ManualCandidates(g_programDir);
  for (const std::wstring& manual : candidates) {
    if (!ui::TestOpenForReading(manual)) continue;
    if (!Host().HasDefaultApplication(L"application/pdf")) {
      MessageBox(L"No PDF viewer is installed to show the manual:\n" + manual, ui::AppName(),
                 ui::MessageIcon::Warning);
    } else if (!Host().OpenDocument(manual)) {
      MessageBox(L"No viewer could be started for the manual:\n" + manual, ui::AppName(),
                 ui::MessageIcon::Warning);
    }
    return;
  }
  MessageBox(L"The manual was not found. It belongs in\n" + candidates[0] + L"\nor\n" + candidates[1] +
                 L"\nor\n" + candidates[2],
             ui::AppName(), ui::MessageIcon::Warning);
}

void CVexmoraDlg::ReplaceSelection(const std::vector<std::wstring>& paths) {
  // Paths past the limit are dropped without a message: 1200 paths leave the first 1000. The clamp
  // also keeps copy_n inside m_files.
  const size_t taken = std::min(paths.size(), static_cast<size_t>(kMaxFiles));
  std::copy_n(paths.begin(), taken, m_files.begin());
  m_fileCount = static_cast<int32_t>(taken);
  ShowSelection();
}

void CVexmoraDlg::ShowSelection() {
  m_inputEdit.SetWindowText(m_files[0]);
  ShowCount(m_fileCount);
  UpdateWindow();
}

void CVexmoraDlg::ShowProgress(const std::wstring& input, int remaining) {
  m_inputEdit.SetWindowText(input);
  ShowCount(remaining);
  UpdateWindow();
}

// The number shown counts entries of the whole selection, not jobs: with 5 files, entry 0 shows 5
// and entry 4 shows 1. One call may pass through several entries and leaves the last one on
// display.
void CVexmoraDlg::ShowDue(vexmora::DialogBatch& batch) {
  const int count = static_cast<int>(batch.Files().size());
  for (const size_t file : batch.Due()) ShowProgress(batch.Files()[file], count - static_cast<int>(file));
}

void CVexmoraDlg::ShowCount(int count) { m_countText.SetWindowText(std::to_wstring(count)); }

// Sets the field and the box directly, without a data exchange. The box gets two decimals, while
// m_quality keeps the full value until the text is read back.
void CVexmoraDlg::SetPreset(float quality) {
  m_quality = quality;
  GetDlgItem(IDC_QUALITY).SetWindowText(QualityText(m_quality));
  UpdateWindow();
}
