// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Which outputs a batch may write: never a file that is one of the run's own
// inputs, and each output only once. Files are told apart by device and
// inode, so no spelling of a path (./, .., links) slips past.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "conversion/file_key.h"

namespace vexmora {

class BatchOutputRule {
 public:
  // Every file of the run, before the first Claim.
  void AddInput(const std::filesystem::path& input);
  // Empty when input may write output, which is then its own (the same
  // input named again may write it again); else why not.
  std::string Claim(const std::filesystem::path& input, const std::filesystem::path& output);

 private:
  struct File {
    FileKey identity;  // what reading it reads
    std::string name;  // as the run was given it
  };
  std::map<FileKey, File> inputs_;   // a file of the run, by every key it goes by
  std::map<FileKey, File> outputs_;  // a taken output, by its name, to the input writing it
};

}  // namespace vexmora
