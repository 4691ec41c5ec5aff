// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Other programs reading what our encoders write: a shell command's status
// and output, and Pillow's view of an image file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vexmora::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// The command's exit status; its standard output and error in output.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output) *output = std::move(text);
  return status;
}

inline bool Installed(const std::string& probe) { return RunCommand(probe + " >/dev/null") == 0; }

inline bool PillowInstalled() { return Installed(std::string(kPython) + " -c 'import PIL, numpy'"); }

// Pillow alone, without numpy; asked once.
inline bool HavePillow() {
  static const bool have = Installed(std::string(kPython) + " -c 'import PIL'");
  return have;
}

// One shell word, whatever the text holds.
inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a Python snippet with `im`, the opened image, and `out`, a file to
// write bytes to; answers what the snippet printed, its bytes in bytes.
inline std::string AskPillow(const std::filesystem::path& image, const std::string& snippet,
                             std::vector<uint8_t>* bytes = nullptr) {
  const TempDir dir;
  const std::filesystem::path script = dir / "ask.py";
  const std::filesystem::path out = dir / "out.raw";
  const std::string text =
      "import sys\nimport numpy as np\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "out = open(sys.argv[2], 'wb')\n" +
      snippet + "\nout.close()\n";
  WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
  std::string output;
  const int status = RunCommand(
      std::string(kPython) + " " + Quoted(script) + " " + Quoted(image) + " " + Quoted(out), &output);
  if (bytes) *bytes = ReadFileBytes(out);
  return status == 0 ? output : "failed: " + output;
}

}  // namespace vexmora::test
