// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/memory_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/stream.h"

namespace {

// Drives a three-byte memory stream through writes, seeks and reads past its end, sharing one
// position across every step.
TEST(MemoryStream, ReadsWritesAndSeeksLikeAFile) {
  auto stream = vexmora::MemoryStream::Create({1, 2, 3});
  ULONGLONG position = 0;
  ASSERT_EQ(stream->Seek(5, STREAM_SEEK_SET, &position), S_OK);
  const uint8_t tail[] = {9};
  ASSERT_EQ(vexmora::WriteAll(stream.get(), tail, 1), S_OK);
  EXPECT_EQ(stream->bytes(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 9}));  // the gap reads as zeros

  // The stream now holds six bytes, so -7 from the end would land before the start and is refused,
  // while -2 lands on 4.
  EXPECT_EQ(stream->Seek(-7, STREAM_SEEK_END, &position), E_INVALIDARG);
  ASSERT_EQ(stream->Seek(-2, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 4u);
  uint8_t buffer[4] = {};
  ULONG read = 0;
  // Only bytes 0 and 9 remain, so Read reports a short read; ReadExact below makes it an error.
  EXPECT_EQ(stream->Read(buffer, 4, &read), S_FALSE);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(buffer[1], 9);
  ASSERT_EQ(vexmora::SeekTo(stream.get(), 4), S_OK);
  EXPECT_EQ(vexmora::ReadExact(stream.get(), buffer, 3), WINCODEC_ERR_STREAMREAD);
}

}  // namespace
