// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/stream.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks that a stream over caller memory is set up exactly once, then reads and writes that
// memory within its four bytes.
TEST(WicStream, MemoryInitializationUsesTheCallersFixedBuffer) {
  uint8_t memory[4] = {1, 2, 3, 4};
  ComPtr<IWICStream> stream;
  ASSERT_EQ(vexmora::CreateWicStream(stream.put()), S_OK);
  uint8_t byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1, nullptr), WINCODEC_ERR_NOTINITIALIZED);
  ASSERT_EQ(stream->InitializeFromMemory(memory, sizeof memory), S_OK);
  EXPECT_EQ(stream->InitializeFromMemory(memory, sizeof memory), WINCODEC_ERR_WRONGSTATE);
  ASSERT_EQ(vexmora::SeekTo(stream.get(), 2), S_OK);
  const uint8_t three[] = {7, 7, 7};
  // From position 2 only two bytes remain. The refused write must not move the position, or the
  // two-byte write after it would not fit.
  EXPECT_TRUE(FAILED(stream->Write(three, 3, nullptr)));
  EXPECT_EQ(stream->Write(three, 2, nullptr), S_OK);
  EXPECT_EQ(memory[3], 7);
  EXPECT_EQ(vexmora::StreamFileDescriptor(stream.get()), -1);
}

}  // namespace
