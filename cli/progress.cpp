// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "cli/terminal_text.h"

namespace vexmora::cli {
namespace {

// Keeps one status line on standard error and redraws it in place, with messages printed between
// redraws. Starting or finishing a file updates the stored name or count, and Draw then rebuilds
// the whole line from that state. Messages erase the line first and redraw it afterwards. With the
// bar off, drawing and erasing do nothing, but messages still print. Done belongs last, since a
// later event would draw the line again.
size_t TerminalWidth() {
  winsize size{};
  // A failed query, as when standard error is not a terminal, or a width of 20 or less gives 80
  // instead.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

// The end of text in at most room characters, marked when cut.
std::string Tail(const std::string& text, size_t room) {
  constexpr std::string_view kCut = "...";
  if (text.size() <= room) return text;
  if (room <= kCut.size()) return std::string();
  return std::string(kCut) + text.substr(text.size() - (room - kCut.size()));
}

}  // namespace

Progress::Progress(size_t total, bool showBar) : total_(total), showBar_(showBar) {}

void Progress::Started(const std::string& file) {
  current_ = TerminalSafe(file);
  Draw();
}

void Progress::Finished() {
  // Failed and Skipped leave the count alone, so a file counts only through this call.
  ++done_;
  Draw();
}

void Progress::Failed(const std::string& file, const std::string& reason) {
  Clear();
  std::fprintf(stderr, "vexmora-convert: %s: %s\n", TerminalSafe(file).c_str(), TerminalSafe(reason).c_str());
  Draw();
}

void Progress::Skipped(const std::string& file, const std::string& reason) {
  Clear();
  std::fprintf(stderr, "vexmora-convert: %s: skipped: %s\n", TerminalSafe(file).c_str(),
               TerminalSafe(reason).c_str());
  Draw();
}

void Progress::Note(const std::string& file, const std::string& note) {
  Clear();
  std::fprintf(stderr, "vexmora-convert: %s: %s\n", TerminalSafe(file).c_str(), TerminalSafe(note).c_str());
  Draw();
}

void Progress::Done() { Clear(); }

void Progress::Draw() {
  if (!showBar_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
  const size_t width = TerminalWidth();
  constexpr size_t kBarWidth = 20;
  // An empty run shows a full bar and avoids dividing by zero. Otherwise 3 of 8 files gives 3 * 20
  // / 8 = 7 marks. done_ must not pass total_, or kBarWidth - filled would wrap around.
  const size_t filled = total_ ? done_ * kBarWidth / total_ : kBarWidth;
  char head[96];
  std::snprintf(head, sizeof head, "[%s%s] %zu/%zu %.1f files/s ", std::string(filled, '#').c_str(),
                std::string(kBarWidth - filled, '.').c_str(), done_, total_, rate);
  std::string line = head;
  // The current file's tail, which names it best, in what room is left.
  const size_t room = width > line.size() + 1 ? width - line.size() - 1 : 0;
  line += Tail(current_, room);
  // Returning to the first column and erasing to the end leaves nothing of a longer previous line.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void Progress::Clear() {
  if (!showBar_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

std::string Summary(size_t converted, size_t failed, size_t skipped) {
  return std::to_string(converted) + " converted, " + std::to_string(failed) + " failed, " +
         std::to_string(skipped) + " skipped";
}

}  // namespace vexmora::cli
