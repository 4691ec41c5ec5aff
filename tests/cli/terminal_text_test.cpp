// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/terminal_text.h"

#include <gtest/gtest.h>

namespace vexmora::cli {
namespace {

TEST(TerminalSafe, EscapesWhatATerminalWouldObeyAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"photo.tif", "photo.tif"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.tif",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.tif"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"line\nbreak\ttab\r", "line\\x0abreak\\x09tab\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b csi", "c1 \\xc2\\x9b csi"},                 // U+009B, a CSI to some terminals
      {"lone \x9b byte", "lone \\x9b byte"},                    // not UTF-8
      {"cut \xe2\x82", "cut \\xe2\\x82"},                       // a sequence cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},             // '/' spelt in two bytes
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},  // U+D800
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace vexmora::cli
