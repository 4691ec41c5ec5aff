// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/outputs_among_inputs.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "conversion/file_key.h"
#include "conversion/same_pixels.h"
#include "imaging/concurrency/core_budget.h"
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
  // Each file with the files it may be the output of, in the run's order.
  std::vector<std::pair<size_t, std::vector<size_t>>> candidates;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<size_t> sources;
    const auto [first, last] = writers.equal_range(inputKeys[i]);
    for (auto writer = first; writer != last; ++writer) {
      // A file that is its own output is the output rule's to refuse.
      if (inputKeys[writer->second] != inputKeys[i]) sources.push_back(writer->second);
    }
    if (!sources.empty()) candidates.emplace_back(i, std::move(sources));
  }
  std::vector<std::optional<size_t>> outputOf(files.size());
  const auto decide = [&](const std::pair<size_t, std::vector<size_t>>& candidate) {
    const auto& [i, sources] = candidate;
    for (const size_t source : sources) {
      if (!NamedOnlyByExtension(files[source]) ||
          SamePixels(Utf8ToWide(files[source].input), Utf8ToWide(files[i].input))) {
        outputOf[i] = source;
        return;
      }
    }
  };
  // Comparing pixels decodes both files: a rerun over a folder of HD Photo
  // files compares each with its TIFF, on the cores the process may use.
  std::atomic<size_t> next = 0;
  const auto work = [&] {
    for (size_t at; (at = next++) < candidates.size();) decide(candidates[at]);
  };
  const size_t helpers = std::min<size_t>(std::max(1u, CoreBudget::Process().Cores()), candidates.size());
  {
    std::vector<std::jthread> threads;
    for (size_t t = 1; t < helpers; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the threads there are share the files out
      }
    }
    work();
  }  // every comparison has ended here
  return outputOf;
}

}  // namespace vexmora
