// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The shared corpus as one codec's tests read it: which manifest rows are
// its files, and whether a decode of one did what the manifest says.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {

// Every row of the codec's own folder, then the files of "bad" that end in
// one of its extensions.
inline std::vector<ManifestRow> CodecRows(const std::string& folder,
                                          std::initializer_list<std::string_view> extensions) {
  std::vector<ManifestRow> rows = ManifestRows(folder);
  for (const ManifestRow& row : ManifestRows("bad")) {
    for (std::string_view extension : extensions) {
      if (row.file.ends_with(extension)) {
        rows.push_back(row);
        break;
      }
    }
  }
  return rows;
}

// A "reject" row must be refused and a "decodable" one must not; whatever
// decodes has the listed frame count and first-frame size. Answers whether
// there are frames to look at further.
inline bool ExpectAsListed(const ManifestRow& row, HRESULT hr, const std::vector<Image>& frames) {
  if (row.MustReject()) {
    EXPECT_TRUE(FAILED(hr)) << row.file << " decoded although the manifest lists it as refused";
    return false;
  }
  if (row.decodable) {
    EXPECT_EQ(hr, S_OK) << row.file << std::hex << " hr 0x" << hr;
  }
  if (FAILED(hr)) return false;  // decode-or-reject, refused
  EXPECT_EQ(frames.size(), row.frames) << row.file;
  if (frames.empty()) return false;
  EXPECT_EQ(frames[0].width, row.width) << row.file;
  EXPECT_EQ(frames[0].height, row.height) << row.file;
  return true;
}

}  // namespace vexmora::test
