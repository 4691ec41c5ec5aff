// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The core budget hands out no more cores than it has, the first thread's
// included, takes back what leases return, and the shared pool's jobs hold
// a core while they run.

#include "imaging/concurrency/core_budget.h"

#include <gtest/gtest.h>

#include <future>

#include "imaging/concurrency/thread_pool.h"

namespace vexmora {
namespace {

TEST(CoreBudget, HandsOutOnlyTheCoresBesideTheFirstThread) {
  CoreBudget budget(4);
  EXPECT_EQ(budget.TryTake(2), 2u);
  EXPECT_EQ(budget.TryTake(5), 1u);
  EXPECT_EQ(budget.TryTake(1), 0u);
  budget.Give(2);
  {
    CoreLease lease(budget, 3);
    EXPECT_EQ(lease.count(), 2u);
    EXPECT_EQ(budget.TryTake(1), 0u);
  }
  EXPECT_EQ(budget.TryTake(9), 2u);
  // Shrinking below what is held hands out nothing until enough comes back.
  budget.Resize(2);
  budget.Give(1);
  EXPECT_EQ(budget.TryTake(1), 0u);
  budget.Give(9);  // more than was taken: the first thread keeps its core
  EXPECT_EQ(budget.TryTake(9), 1u);
}

TEST(CoreBudget, PoolJobsHoldACoreWhileTheyRun) {
  CoreBudget& budget = CoreBudget::Process();
  const unsigned saved = budget.Cores();
  budget.Resize(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> ran;
  const std::function<void()> job = [released, &ran] {
    released.wait();
    ran.set_value();
  };
  ASSERT_TRUE(RunOnSpareCore(job));
  EXPECT_FALSE(RunOnSpareCore(job)) << "a second job found the one spare core free";
  release.set_value();
  ran.get_future().wait();
  budget.Resize(saved);
}

}  // namespace
}  // namespace vexmora
