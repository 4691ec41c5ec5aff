// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What tests share: the corpus and its manifest, scratch folders, files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/concurrency/core_budget.h"

namespace vexmora::test {

// ../shared/corpus, or an empty path when it is absent (tests then skip, saying so).
std::filesystem::path CorpusDir();

struct ManifestRow {
  std::string file;  // relative to the corpus folder: "tiff/rgb-3c-8b.tiff"
  std::string exercises;
  std::string expected;  // "decodable", "reject" or "decode-or-reject"
  bool decodable = false;
  bool MustReject() const { return expected == "reject"; }
  unsigned width = 0;
  unsigned height = 0;
  unsigned frames = 0;
  std::filesystem::path Path() const { return CorpusDir() / file; }
};

// Rows of MANIFEST.tsv whose file lies in folder ("tiff", "bmp", ...); all rows for "".
std::vector<ManifestRow> ManifestRows(const std::string& folder = "");

// A fresh, empty folder under the build tree for this test, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// gtest-printable name for a parameterised case: letters, digits and '_' only.
std::string CaseName(const std::string& text);
// The same for a wide text, each character beyond ASCII a '_'; "empty" for "".
std::string CaseName(const std::wstring& text);
// A number as a case name, as %g writes it: "0_35", "minus0_3", "1e30", "inf".
std::string NumberName(double value);

// The process's core budget at cores for as long as it lives, then as it was.
class CoreBudgetOf {
 public:
  explicit CoreBudgetOf(unsigned cores) : saved_(CoreBudget::Process().Cores()) {
    CoreBudget::Process().Resize(cores);
  }
  ~CoreBudgetOf() { CoreBudget::Process().Resize(saved_); }
  CoreBudgetOf(const CoreBudgetOf&) = delete;
  CoreBudgetOf& operator=(const CoreBudgetOf&) = delete;

 private:
  unsigned saved_;
};

}  // namespace vexmora::test
