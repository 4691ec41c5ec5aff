// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/batch_output_rule.h"

namespace vexmora {

namespace fs = std::filesystem;

void BatchOutputRule::AddInput(const fs::path& input) {
  const File file{IdentityOf(input), input.string()};
  FileKey link;
  inputs_.emplace(file.identity, file);
  if (KeyOfFile(input, false, &link)) inputs_.emplace(link, file);
  inputs_.emplace(KeyOfName(input), file);
}

std::string BatchOutputRule::Claim(const fs::path& input, const fs::path& output) {
  // A write replaces the output's name, never what a link there points at;
  // an output is the same one when it is the same name in the same folder,
  // which stays so once the first writer has created it.
  const FileKey identity = IdentityOf(input);
  const FileKey outputName = KeyOfName(output);
  FileKey outputFile;
  auto replaced = inputs_.find(outputName);
  if (replaced == inputs_.end() && KeyOfFile(output, false, &outputFile)) replaced = inputs_.find(outputFile);
  if (replaced != inputs_.end()) {
    if (replaced->second.identity == identity) return "the output would replace the input";
    return "the output would replace the input " + replaced->second.name;
  }
  const auto [taken, added] = outputs_.emplace(outputName, File{identity, input.string()});
  if (added || taken->second.identity == identity) return {};
  return "the output " + output.string() + " would be written by " + taken->second.name + " too";
}

}  // namespace vexmora
