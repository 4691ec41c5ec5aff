// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/library_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/memory_stream.h"
#include "imaging/io/stream.h"

namespace {

using vexmora::LibraryStream;
using vexmora::MemoryStream;

// Positions count from base and stay the library's own, whoever else moves the stream.
TEST(LibraryStream, ReadsAtItsOwnPositionFromBase) {
  auto stream = MemoryStream::Create({0, 1, 2, 3, 4, 5, 6, 7});
  LibraryStream io(stream.get(), 2);
  BYTE bytes[3] = {};
  ASSERT_TRUE(io.ReadExact(bytes, 2));
  EXPECT_EQ(bytes[0], 2);
  ASSERT_EQ(vexmora::SeekTo(stream.get(), 7), S_OK);  // another reader
  ASSERT_TRUE(io.ReadExact(bytes, 1));
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(io.position(), 3u);

  uint64_t position = 0, size = 0;
  ASSERT_TRUE(io.Size(&size));
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(io.Seek(-1, STREAM_SEEK_END, &position));
  EXPECT_EQ(position, 5u);
  size_t got = 0;
  ASSERT_TRUE(io.Read(bytes, 3, &got));  // short at the end, and no failure
  EXPECT_EQ(got, 1u);
  EXPECT_TRUE(io.AtEnd());
  EXPECT_FALSE(io.Seek(-7, STREAM_SEEK_CUR));  // before base: refused, the stream is fine
  EXPECT_EQ(io.failure(), S_OK);
  EXPECT_FALSE(io.ReadExact(bytes, 1));
  EXPECT_EQ(io.failure(), WINCODEC_ERR_STREAMREAD);
}

// A stream whose writes fail, and whose later calls fail otherwise.
class BrokenStream final : public vexmora::ComObject<IStream> {
 public:
  HRESULT Read(void*, ULONG, ULONG*) override { return E_UNEXPECTED; }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return HresultFromWin32(ERROR_DISK_FULL);
  }
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG* position) override {
    if (position) *position = 0;
    return S_OK;
  }
  HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
  HRESULT GetSize(ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
};

// The first failure is the one kept: the libraries go on after it.
TEST(LibraryStream, KeepsTheFirstFailure) {
  auto stream = vexmora::MakeCom<BrokenStream>();
  LibraryStream io(stream.get(), 0);
  EXPECT_EQ(io.FailureOr(WINCODEC_ERR_BADIMAGE), WINCODEC_ERR_BADIMAGE);
  const BYTE byte = 1;
  EXPECT_FALSE(io.Write(&byte, 1));
  EXPECT_EQ(io.position(), 0u);
  BYTE back = 0;
  EXPECT_FALSE(io.ReadExact(&back, 1));
  uint64_t size = 0;
  EXPECT_FALSE(io.Size(&size));
  EXPECT_EQ(io.failure(), HresultFromWin32(ERROR_DISK_FULL));
  EXPECT_EQ(io.FailureOr(WINCODEC_ERR_BADIMAGE), HresultFromWin32(ERROR_DISK_FULL));
}

}  // namespace
