// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The descriptor stream libjxr reads through gives back exactly the file's
// bytes whatever the pieces asked for: small ones served from the window
// read ahead, large ones past it, across its edges, at the end of the file,
// and after a write to bytes the window held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/io/unique_fd.h"
#include "tests/support/test_support.h"

namespace vexmora::jxr {
namespace {

using test::TempDir;
using test::WriteFileBytes;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  return bytes;
}

TEST(JxrDescriptorStream, ReadsTheFilesBytesInAnyPieces) {
  const TempDir folder;
  const std::vector<uint8_t> file = Pattern(300000);  // several windows, the last one short
  WriteFileBytes(folder / "container", file);
  const UniqueFd fd(open((folder / "container").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const struct {
    size_t position;
    size_t size;
  } reads[] = {
      {0, 8},          {8, 4096},       {65530, 12},  // across the first window's end
      {70000, 100000}, {10, 3},                       // larger than a window; back inside the first
      {299990, 10},    {131072, 65536},               // the last bytes; exactly a window
      {250000, 1},     {250001, 49999},               // to the very end
  };
  DescriptorStream stream(fd.get());
  for (const auto& read : reads) {
    std::vector<uint8_t> got(read.size);
    ASSERT_TRUE(stream.SetPosition(read.position));
    ASSERT_TRUE(stream.Read(got.data(), got.size())) << read.position << " + " << read.size;
    EXPECT_EQ(got,
              std::vector<uint8_t>(file.begin() + read.position, file.begin() + read.position + read.size))
        << read.position << " + " << read.size;
    size_t position = 0;
    ASSERT_TRUE(stream.GetPosition(&position));
    EXPECT_EQ(position, read.position + read.size);
  }
  EXPECT_TRUE(stream.AtEnd());
  uint8_t beyond[4];
  ASSERT_TRUE(stream.SetPosition(299998));
  EXPECT_FALSE(stream.Read(beyond, sizeof beyond)) << "two bytes are left, not four";
  EXPECT_EQ(stream.error(), 0) << "the end of a file is no I/O error";
}

TEST(JxrDescriptorStream, ReadsWhatWasWrittenOverBytesItHeld) {
  const TempDir folder;
  const UniqueFd fd(open((folder / "scratch").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  DescriptorStream stream(fd.get());
  const std::vector<uint8_t> first = Pattern(5000);
  ASSERT_TRUE(stream.Write(first.data(), first.size()));
  std::vector<uint8_t> got(100);
  ASSERT_TRUE(stream.SetPosition(1000));
  ASSERT_TRUE(stream.Read(got.data(), got.size()));  // the window now holds the first bytes
  const std::vector<uint8_t> patch(100, 0xA5);
  ASSERT_TRUE(stream.SetPosition(1000));
  ASSERT_TRUE(stream.Write(patch.data(), patch.size()));
  ASSERT_TRUE(stream.SetPosition(1000));
  ASSERT_TRUE(stream.Read(got.data(), got.size()));
  EXPECT_EQ(got, patch);
}

}  // namespace
}  // namespace vexmora::jxr
