// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/outputs_among_inputs.h"

#include <map>

#include "conversion/file_key.h"
#include "conversion/same_pixels.h"
#include "imaging/io/utf8.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;

// The quality suffix of an HD Photo output marks it as ours; an output
// named only by another extension does not.
bool NamedOnlyByExtension(const RunFile& file) {
  return fs::path(file.output).stem() == fs::path(file.input).stem();
}

}  // namespace

std::vector<std::optional<size_t>> OutputsAmongInputs(std::span<const RunFile> files) {
  std::vector<FileKey> inputKeys;
  inputKeys.reserve(files.size());
  std::multimap<FileKey, size_t> writers;  // an output's name, to the files that write it
  for (size_t i = 0; i < files.size(); ++i) {
    inputKeys.push_back(KeyOfName(files[i].input));
    if (!files[i].output.empty()) writers.emplace(KeyOfName(files[i].output), i);
  }
  std::vector<std::optional<size_t>> outputOf(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto [first, last] = writers.equal_range(inputKeys[i]);
    for (auto writer = first; writer != last; ++writer) {
      const size_t source = writer->second;
      // A file that is its own output is the output rule's to refuse.
      if (inputKeys[source] == inputKeys[i]) continue;
      if (NamedOnlyByExtension(files[source]) &&
          !SamePixels(Utf8ToWide(files[source].input), Utf8ToWide(files[i].input)))
        continue;
      outputOf[i] = source;
      break;
    }
  }
  return outputOf;
}

}  // namespace vexmora
