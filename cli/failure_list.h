// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The file of --list-failed: the name of each failed input, written as soon
// as its failure is known, so that a run cut short by a kill leaves the
// names it reported. Like every output it replaces its name, never a file a
// link there points at, and never a file the run reads or writes.
#pragma once

#include <string>
#include <vector>

#include "cli/batch_plan.h"

namespace vexmora::cli {

// Why name cannot hold the list of the run planned (an input, an output, a
// FIFO, folder or device), or empty when it can.
std::string FailureListRefusal(const std::string& name, const std::vector<PlannedFile>& plan);

class FailureList {
 public:
  FailureList() = default;
  ~FailureList();
  FailureList(const FailureList&) = delete;
  FailureList& operator=(const FailureList&) = delete;

  // Puts an empty list at name in one step, through a new file moved over
  // it; false, with error set, when it could not.
  bool Open(const std::string& name, char separator, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes input and its separator to the file at once. After the first
  // write that fails (a full disk) the file keeps only whole names, and
  // nothing more is written; false then, with error set, once.
  bool Add(const std::string& input, std::string& error);
  // Makes the list durable and closes it; false, with error set, when that
  // failed (a write that failed was told of by Add).
  bool Close(std::string& error);

 private:
  int fd_ = -1;
  char separator_ = '\n';
  off_t written_ = 0;  // the length of its whole names
  bool failed_ = false;
};

}  // namespace vexmora::cli
