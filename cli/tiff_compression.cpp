// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/tiff_compression.h"

#include <algorithm>
#include <cctype>

namespace vexmora::cli {
namespace {

// Maps compression names to TIFF methods and back through one table, kChoices. Parsing, naming and
// the list text all walk it, so a new row reaches all three, and the row order is the order the
// list shows.
struct Choice {
  const char* name;
  TiffCompressionMethod method;
};

// Deflate is the encoder's own default, so asking for it writes the same bytes.
constexpr Choice kChoices[] = {
    {"deflate", TiffCompressionDeflate},
    {"lzw", TiffCompressionLzw},
    {"none", TiffCompressionNone},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter: tolower is undefined for a negative char, which a non-ASCII byte can be.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<TiffCompressionMethod> ParseTiffCompression(std::string_view name) {
  for (const Choice& choice : kChoices) {
    if (SameIgnoringCase(name, choice.name)) return choice.method;
  }
  return std::nullopt;
}

const char* TiffCompressionName(TiffCompressionMethod method) {
  // The default has no row of its own, so without this step its lookup would fall through to the
  // empty string.
  if (method == TiffCompressionDefault) method = TiffCompressionDeflate;
  for (const Choice& choice : kChoices) {
    if (choice.method == method) return choice.name;
  }
  return "";
}

std::string TiffCompressionList() {
  std::string list;
  for (const Choice& choice : kChoices) {
    if (!list.empty()) list += '|';
    list += choice.name;
  }
  return list;
}

}  // namespace vexmora::cli
