// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The batch's workers hold their cores of the process's budget before the
// first file starts, so codecs' helpers get only what they leave, and give
// them back when the batch ends; a stop lets the files in progress end and
// starts no other.

#include "conversion/batch_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "imaging/concurrency/core_budget.h"
#include "tests/support/test_support.h"

namespace vexmora {
namespace {

// Names of files that do not exist: each fails at once.
struct MissingFiles {
  MissingFiles(const test::TempDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
      const auto name = "missing-" + std::to_string(i);
      names.push_back({(dir / (name + ".tif")).string(), (dir / (name + ".hdp")).string()});
    }
    for (const auto& [input, output] : names) jobs.push_back({input, output});
  }
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<BatchJob> jobs;
};

struct WorkersCase {
  unsigned cores;
  unsigned jobs;
  unsigned freeAtFirstFile;
};

class BatchCores : public ::testing::TestWithParam<WorkersCase> {};

TEST_P(BatchCores, WorkersHoldTheirCoresFirst) {
  const WorkersCase& c = GetParam();
  CoreBudget& budget = CoreBudget::Process();
  const unsigned saved = budget.Cores();
  budget.Resize(c.cores);
  test::TempDir dir;
  const MissingFiles files(dir, 8);
  std::optional<unsigned> freeAtFirstFile;
  const BatchObserver observer{[&](size_t) {
                                 if (freeAtFirstFile) return;
                                 freeAtFirstFile = budget.TryTake(c.cores);
                                 budget.Give(*freeAtFirstFile);
                               },
                               [](size_t, const std::string&) {}, nullptr, nullptr};
  RunBatch(files.jobs, {}, c.jobs, observer);
  EXPECT_EQ(freeAtFirstFile, c.freeAtFirstFile);
  const unsigned freeAfter = budget.TryTake(c.cores);
  budget.Give(freeAfter);
  EXPECT_EQ(freeAfter, c.cores - 1) << "a worker kept its core";
  budget.Resize(saved);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchCores,
                         ::testing::Values(WorkersCase{4, 1, 3}, WorkersCase{4, 3, 1}, WorkersCase{4, 4, 0},
                                           WorkersCase{2, 6, 0}),
                         [](const auto& info) {
                           return std::to_string(info.param.cores) + "Cores" +
                                  std::to_string(info.param.jobs) + "Jobs";
                         });

struct StopCase {
  unsigned workers;
  size_t stopAtStartOf;  // the job whose start asks for the stop
  // Jobs 0 to stopAtStartOf, and at most workers - 1 more, already started.
};

class BatchStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(BatchStop, TheFilesInProgressEndAndNoOtherStarts) {
  const StopCase& c = GetParam();
  test::TempDir dir;
  const MissingFiles files(dir, 12);
  std::stop_source stop;
  std::set<size_t> started;
  std::set<size_t> finished;
  const BatchObserver observer{[&](size_t job) {
                                 started.insert(job);
                                 if (job == c.stopAtStartOf) stop.request_stop();
                               },
                               [&](size_t job, const std::string& reason) {
                                 EXPECT_EQ(reason, "no such file");
                                 finished.insert(job);
                               },
                               nullptr, nullptr};
  RunBatch(files.jobs, {}, c.workers, observer, stop.get_token());
  EXPECT_EQ(finished, started) << "a file that started was not reported";
  EXPECT_TRUE(started.contains(c.stopAtStartOf));
  EXPECT_LE(started.size(), c.stopAtStartOf + c.workers);
  EXPECT_LT(started.size(), files.jobs.size());
}

INSTANTIATE_TEST_SUITE_P(Table, BatchStop,
                         ::testing::Values(StopCase{1, 0}, StopCase{1, 4}, StopCase{3, 0}, StopCase{3, 5}),
                         [](const auto& info) {
                           return std::to_string(info.param.workers) + "WorkersStopAtJob" +
                                  std::to_string(info.param.stopAtStartOf);
                         });

TEST(BatchRunner, AStopBeforeTheStartConvertsNothing) {
  test::TempDir dir;
  const MissingFiles files(dir, 4);
  std::stop_source stop;
  stop.request_stop();
  int reported = 0;
  const BatchObserver observer{[&](size_t) { ++reported; }, [&](size_t, const std::string&) { ++reported; },
                               nullptr, nullptr};
  RunBatch(files.jobs, {}, 2, observer, stop.get_token());
  EXPECT_EQ(reported, 0);
}

// Outputs are named while the next file converts; a file that reads the
// one before's output still finds it, and every output is there at the end.
TEST(BatchRunner, AFileReadsTheOutputOfTheOneBefore) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  test::TempDir dir;
  std::filesystem::copy_file(test::CorpusDir() / "bmp/rgb24.bmp", dir / "in.bmp");
  const std::vector<std::string> names = {(dir / "in.bmp").string(), (dir / "middle.tif").string(),
                                          (dir / "out.bmp").string(), (dir / "last.tif").string()};
  const std::vector<BatchJob> jobs = {{names[0], names[1]}, {names[1], names[2]}, {names[2], names[3]}};
  std::vector<std::string> reasons;
  const BatchObserver observer{
      [](size_t) {}, [&](size_t, const std::string& reason) { reasons.push_back(reason); }, nullptr, nullptr};
  RunBatch(jobs, {}, 1, observer);
  EXPECT_EQ(reasons, std::vector<std::string>(3));
  EXPECT_TRUE(std::filesystem::exists(dir / "last.tif"));
}

}  // namespace
}  // namespace vexmora
