// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/deferred_commits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <vector>

#include "imaging/io/stream.h"
#include "imaging/io/utf8.h"
#include "tests/support/test_support.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Checks that commits handed to a DeferredCommits run later on another thread, in the order given,
// and that their failures come out of WaitFor. A Scope sends the stream commits of its own thread
// to such a queue, so WriteAndCommit returns before its file has its name. HeldCommits blocks the
// queue with a first job, which lets a test look at the folder before any later commit has run.
const std::vector<uint8_t> kBytes = {'n', 'e', 'w'};

// Counts files and folders directly inside, so a leftover temporary shows up as an extra entry.
size_t EntriesIn(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Writes kBytes to a stream on path and commits it; the stream is let go.
HRESULT WriteAndCommit(const fs::path& path) {
  ComPtr<IWICStream> stream;
  if (HRESULT hr = CreateWicStream(stream.put()); FAILED(hr)) return hr;
  if (HRESULT hr = stream->InitializeFromFilename(Utf8ToWide(path.string()).c_str(), GENERIC_WRITE);
      FAILED(hr))
    return hr;
  if (HRESULT hr = WriteAll(stream.get(), kBytes.data(), kBytes.size()); FAILED(hr)) return hr;
  return stream->Commit(STGC_DEFAULT);
}

// Holds the commit thread until Release, so a test sees what is not yet done.
class HeldCommits {
 public:
  explicit HeldCommits(DeferredCommits& commits) {
    EXPECT_TRUE(commits.Hand([this] {
      gate_.get_future().wait();
      return S_OK;
    }));
  }
  // A test that stops early still opens the gate; otherwise the queue, which is run to its end
  // before it goes away, would wait forever.
  ~HeldCommits() { Release(); }
  void Release() {
    // A promise throws when set twice, so the flag lets the destructor follow an explicit Release.
    if (!open_) gate_.set_value();
    open_ = true;
  }

 private:
  std::promise<void> gate_;
  bool open_ = false;
};

TEST(DeferredCommits, EachWaitAnswersForTheCommitsHandedSinceTheLast) {
  DeferredCommits commits;
  std::vector<int> order;
  ASSERT_TRUE(commits.Hand([&] { return order.push_back(1), S_OK; }));
  const size_t first = commits.Handed();
  ASSERT_TRUE(commits.Hand([&] { return order.push_back(2), E_ACCESSDENIED; }));
  ASSERT_TRUE(commits.Hand([&] { return order.push_back(3), E_OUTOFMEMORY; }));
  ASSERT_TRUE(commits.Hand([&] { return order.push_back(4), S_OK; }));
  EXPECT_EQ(commits.Handed(), 4u);
  // Covers commit 1 only. The failures of 2 and 3 are left for the next wait, which covers 2 to 4
  // and reports the earlier one.
  EXPECT_EQ(commits.WaitFor(first), S_OK);
  EXPECT_EQ(commits.WaitFor(4), E_ACCESSDENIED) << "the first failure of the range";
  EXPECT_EQ(commits.WaitFor(4), S_OK) << "a failure is told once";
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DeferredCommits, AScopeRoutesItsThreadsCommitsAndRestoresTheOuterOne) {
  DeferredCommits outer, inner;
  EXPECT_EQ(DeferredCommits::Current(), nullptr);
  {
    DeferredCommits::Scope a(outer);
    {
      DeferredCommits::Scope b(inner);
      EXPECT_EQ(DeferredCommits::Current(), &inner);
      // The async policy forces a new thread; a deferred call would run on this one inside get()
      // and see inner.
      EXPECT_EQ(std::async(std::launch::async, [] { return DeferredCommits::Current(); }).get(), nullptr)
          << "another thread commits in place";
    }
    EXPECT_EQ(DeferredCommits::Current(), &outer);
  }
  EXPECT_EQ(DeferredCommits::Current(), nullptr);
}

// The stream's commit answers at once; the file is named only once the
// commit thread has made it durable, and no temporary is left.
TEST(DeferredCommits, AFileIsNamedOnlyWhenItsCommitHasRun) {
  TempDir dir;
  DeferredCommits commits;
  HeldCommits held(commits);
  {
    DeferredCommits::Scope scope(commits);
    ASSERT_EQ(WriteAndCommit(dir / "out.tif"), S_OK);
  }
  // The gate job and the file's commit.
  EXPECT_EQ(commits.Handed(), 2u);
  EXPECT_FALSE(fs::exists(dir / "out.tif"));
  held.Release();
  EXPECT_EQ(commits.WaitFor(commits.Handed()), S_OK);
  EXPECT_EQ(ReadFileBytes(dir / "out.tif"), kBytes);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A commit that cannot name its file fails later, and leaves nothing behind.
TEST(DeferredCommits, AFolderGoneBeforeTheCommitRanFailsAndLeavesNothing) {
  TempDir dir;
  const fs::path folder = dir / "out";
  fs::create_directory(folder);
  DeferredCommits commits;
  HeldCommits held(commits);
  {
    DeferredCommits::Scope scope(commits);
    ASSERT_EQ(WriteAndCommit(folder / "a.tif"), S_OK);
  }
  // fs::remove takes only an empty folder, so success also shows that no temporary is listed in
  // it.
  ASSERT_TRUE(fs::remove(folder)) << "the unnamed file does not hold its folder";
  held.Release();
  EXPECT_TRUE(FAILED(commits.WaitFor(commits.Handed())));
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

// Nothing here calls WaitFor, so the end of commits has to see both files through before they are
// read after the block.
TEST(DeferredCommits, CommitsStillQueuedRunBeforeTheyEnd) {
  TempDir dir;
  {
    DeferredCommits commits;
    HeldCommits held(commits);
    DeferredCommits::Scope scope(commits);
    ASSERT_EQ(WriteAndCommit(dir / "a.tif"), S_OK);
    ASSERT_EQ(WriteAndCommit(dir / "b.tif"), S_OK);
    held.Release();
  }
  EXPECT_EQ(ReadFileBytes(dir / "a.tif"), kBytes);
  EXPECT_EQ(ReadFileBytes(dir / "b.tif"), kBytes);
}

}  // namespace
}  // namespace vexmora
