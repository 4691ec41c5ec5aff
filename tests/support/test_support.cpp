// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vexmora::test {

namespace fs = std::filesystem;

// Finds the corpus, reads its manifest and gives tests scratch folders, file access and printable
// names. CorpusDir takes the manifest's presence as proof of the corpus, so ManifestRows returns
// no rows exactly when that path is empty or nothing matches. TempDir names its folder through
// CaseName, from the running test.
fs::path CorpusDir() {
  const fs::path dir = VEXMORA_CORPUS_DIR;
  return fs::exists(dir / "MANIFEST.tsv") ? dir : fs::path();
}

std::vector<ManifestRow> ManifestRows(const std::string& folder) {
  std::vector<ManifestRow> rows;
  const fs::path dir = CorpusDir();
  if (dir.empty()) return rows;
  std::ifstream in(dir / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    // The cells are read by index up to 7, so a shorter line is dropped.
    if (cells.size() < 8) continue;
    ManifestRow row;
    row.file = cells[0];
    row.exercises = cells[3];
    row.expected = cells[4];
    row.decodable = row.expected == "decodable";
    auto number = [](const std::string& s) { return s.empty() ? 0u : static_cast<unsigned>(std::stoul(s)); };
    try {
      row.width = number(cells[5]);
      row.height = number(cells[6]);
      row.frames = number(cells[7]);
    } catch (const std::exception&) {
      // std::stoul throws on text that is no number; one such cell zeroes all three, and the row
      // is still kept.
      row.width = row.height = row.frames = 0;
    }
    // The added slash keeps "tiff" from matching a folder such as "tiff2".
    if (folder.empty() || row.file.rfind(folder + "/", 0) == 0) rows.push_back(row);
  }
  return rows;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "tmp";
  // The process id separates test processes running at once, the counter several folders within
  // one test.
  path_ = fs::path(VEXMORA_TEST_TMP) /
          (CaseName(name) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Removal needs write access to the folder, which a test may have taken away; the error codes
  // keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string CaseName(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string CaseName(const std::wstring& text) {
  if (text.empty()) return "empty";
  std::string name;
  // Testing the range before the cast matters: 0x141 would otherwise be cut to 0x41, 'A'.
  for (wchar_t c : text)
    name += c < 0x80 && std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(c) : '_';
  return name;
}

std::string NumberName(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  std::string name;
  // An exponent's sign counts too: -1.5e-07 becomes "minus1_5eminus07".
  for (const char* c = text; *c; ++c) {
    if (*c == '-') {
      name += "minus";
    } else if (*c != '+') {
      name += *c == '.' ? '_' : *c;
    }
  }
  return name;
}

}  // namespace vexmora::test
