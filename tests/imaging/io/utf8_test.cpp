// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts text both ways between wide strings and UTF-8, turning invalid input into U+FFFD.
TEST(Utf8, RoundTripsAndReplacesInvalidSequences) {
  const std::wstring text = L"caf\u00e9 \u6f22\u5b57 \U0001F600";
  EXPECT_EQ(vexmora::Utf8ToWide(vexmora::WideToUtf8(text)), text);
  EXPECT_EQ(vexmora::WideToUtf8(L"\u00e9"), "\xc3\xa9");
  // The literal is split because a hex escape also swallows a following b.
  EXPECT_EQ(vexmora::Utf8ToWide("a\xff"
                                "b"),
            L"a\ufffdb");
  EXPECT_EQ(vexmora::Utf8ToWide("\xc0\xaf"), L"\ufffd");  // overlong '/'
  EXPECT_EQ(vexmora::Utf8ToWide("\xe6\xbc"), L"\ufffd");  // truncated
}

}  // namespace
