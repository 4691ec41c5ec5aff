// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/batch_output_rule.h"

#include <sys/stat.h>

namespace vexmora {
namespace {

namespace fs = std::filesystem;
using FileKey = BatchOutputRule::FileKey;

// lstat for the name itself (a link is its own file), stat for what it names.
bool KeyOfFile(const fs::path& path, bool followLink, FileKey* key) {
  struct stat st {};
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  *key = {st.st_dev, st.st_ino, {}};
  return true;
}

// A file that does not exist (yet) by its place: its folder and its name.
FileKey KeyOfName(const fs::path& path) {
  std::error_code ec;
  const fs::path whole = fs::absolute(path, ec).lexically_normal();
  FileKey key;
  if (!KeyOfFile(whole.parent_path(), true, &key)) return {0, 0, whole.string()};
  key.name = whole.filename().string();
  return key;
}

// What a file read through path is: the file a link points at; a missing one by its name.
FileKey IdentityOf(const fs::path& path) {
  FileKey key;
  return KeyOfFile(path, true, &key) ? key : KeyOfName(path);
}

}  // namespace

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
