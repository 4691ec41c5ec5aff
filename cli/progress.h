// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a run tells the user on standard error: a progress line when it is a
// terminal, one line per failed file, and the closing summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vexmora::cli {

class Progress {
 public:
  // showBar: draw the bar (standard error is a terminal and not quiet).
  Progress(size_t total, bool showBar);

  void Started(const std::string& file);
  void Finished();
  // Each clears the bar first so its line stands alone; names and reasons
  // are made safe for the terminal.
  void Failed(const std::string& file, const std::string& reason);
  void Skipped(const std::string& file, const std::string& reason);
  // "vexmora-convert: FILE: note", for --verbose.
  void Note(const std::string& file, const std::string& note);
  void Done();

 private:
  void Draw();
  void Clear();

  size_t total_;
  size_t done_ = 0;
  bool showBar_;
  std::string current_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// "N converted, N failed, N skipped"
std::string Summary(size_t converted, size_t failed, size_t skipped);

}  // namespace vexmora::cli
