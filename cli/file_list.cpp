// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/file_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vexmora::cli {

// Reads a whole list of names into memory, split at newline or NUL, from a named file or standard
// input. getdelim reuses one buffer that grows as needed, so a name may have any length, and a
// read error discards the names gathered so far.
std::optional<std::vector<std::string>> ReadFileList(const std::string& file, bool nulSeparated,
                                                     std::string& error) {
  const bool standardInput = file == "-";
  std::unique_ptr<FILE, int (*)(FILE*)> opened(standardInput ? nullptr : std::fopen(file.c_str(), "rb"),
                                               &std::fclose);
  // For "-" opened stays null, so stdin is borrowed and not closed here.
  FILE* in = standardInput ? stdin : opened.get();
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const int separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  char* buffer = nullptr;
  size_t capacity = 0;
  for (ssize_t length; (length = getdelim(&buffer, &capacity, separator, in)) > 0;) {
    std::string name(buffer, static_cast<size_t>(length));
    if (name.back() == static_cast<char>(separator)) name.pop_back();  // the last one needs none
    if (!name.empty()) names.push_back(std::move(name));
  }
  std::free(buffer);
  // The loop ends alike at the end of the file and on an error; ferror tells them apart.
  if (std::ferror(in)) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return names;
}

}  // namespace vexmora::cli
