// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The batch's workers hold their cores of the process's budget before the
// first file starts, so codecs' helpers get only what they leave, and give
// them back when the batch ends.

#include "cli/batch_runner.h"

#include <gtest/gtest.h>

#include <optional>

#include "imaging/concurrency/core_budget.h"
#include "tests/support/test_support.h"

namespace vexmora::cli {
namespace {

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
  std::vector<PlannedFile> plan;
  for (int i = 0; i < 8; ++i) {
    const auto name = "missing-" + std::to_string(i);
    plan.push_back({PlannedFile::Action::Convert, dir / (name + ".tif"), dir / (name + ".hdp"), {}});
  }
  std::vector<const PlannedFile*> files;
  for (const PlannedFile& file : plan) files.push_back(&file);
  std::optional<unsigned> freeAtFirstFile;
  const BatchObserver observer{[&](const PlannedFile&) {
                                 if (freeAtFirstFile) return;
                                 freeAtFirstFile = budget.TryTake(c.cores);
                                 budget.Give(*freeAtFirstFile);
                               },
                               [](const PlannedFile&, const std::string&) {}, nullptr, nullptr};
  RunBatch(files, {}, c.jobs, observer);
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

// Outputs are named while the next file converts; a file that reads the
// one before's output still finds it, and every output is there at the end.
TEST(BatchRunner, AFileReadsTheOutputOfTheOneBefore) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  test::TempDir dir;
  std::filesystem::copy_file(test::CorpusDir() / "bmp/rgb24.bmp", dir / "in.bmp");
  const std::vector<PlannedFile> plan = {
      {PlannedFile::Action::Convert, dir / "in.bmp", dir / "middle.tif", {}},
      {PlannedFile::Action::Convert, dir / "middle.tif", dir / "out.bmp", {}},
      {PlannedFile::Action::Convert, dir / "out.bmp", dir / "last.tif", {}},
  };
  std::vector<const PlannedFile*> files;
  for (const PlannedFile& file : plan) files.push_back(&file);
  std::vector<std::string> reasons;
  const BatchObserver observer{
      [](const PlannedFile&) {},
      [&](const PlannedFile&, const std::string& reason) { reasons.push_back(reason); }, nullptr, nullptr};
  RunBatch(files, {}, 1, observer);
  EXPECT_EQ(reasons, std::vector<std::string>(3));
  EXPECT_TRUE(std::filesystem::exists(dir / "last.tif"));
}

}  // namespace
}  // namespace vexmora::cli
