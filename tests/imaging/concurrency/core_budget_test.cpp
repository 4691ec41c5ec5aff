// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The core budget hands out no more cores than it has, the first thread's
// included, takes back what leases return, lends a waiting holder's core to
// one job at a time, and the shared pool's jobs hold a core while they run.

#include "imaging/concurrency/core_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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

class FakeLender final : public CoreLender {
 public:
  bool Waiting() const override { return waiting; }
  bool waiting = false;
};

TEST(CoreBudget, LendsAWaitingHoldersCoreToOneJobAtATime) {
  CoreBudget budget(3);
  FakeLender lender;
  const CoreBudget::Loan free = budget.TakeOrBorrow();
  ASSERT_TRUE(free);
  EXPECT_EQ(free.lender, 0u) << "a free core first";
  ASSERT_EQ(budget.TryTake(1), 1u);  // the lender's own core: none is free now
  EXPECT_FALSE(budget.TakeOrBorrow()) << "no lender offered";
  const uint64_t offer = budget.Offer(&lender);
  EXPECT_EQ(budget.Lenders(), 1u);
  EXPECT_FALSE(budget.TakeOrBorrow()) << "a lender that is busy lends nothing";
  lender.waiting = true;
  const CoreBudget::Loan borrowed = budget.TakeOrBorrow();
  ASSERT_TRUE(borrowed);
  EXPECT_EQ(borrowed.lender, offer);
  EXPECT_FALSE(budget.TakeOrBorrow()) << "its core is lent to one job at a time";
  EXPECT_EQ(budget.TryTake(1), 0u) << "a borrowed core is not a free one";
  budget.Repay(borrowed);
  const CoreBudget::Loan again = budget.TakeOrBorrow();
  EXPECT_TRUE(again) << "repaid, it may be lent again";
  // Withdrawn while lent: the loan's end changes nothing, and nothing more is lent.
  budget.Withdraw(offer);
  EXPECT_EQ(budget.Lenders(), 0u);
  budget.Repay(again);
  EXPECT_FALSE(budget.TakeOrBorrow());
  // The free core's loan goes back as a free core.
  budget.Repay(free);
  EXPECT_EQ(budget.TryTake(5), 1u);
}

TEST(CoreBudget, PoolJobsRunOnALentCoreWhenNoneIsFree) {
  CoreBudget& budget = CoreBudget::Process();
  const unsigned saved = budget.Cores();
  budget.Resize(1);
  const std::function<void()> nothing = [] {};
  EXPECT_FALSE(RunOnSpareCore(nothing)) << "one core, held by this thread";
  FakeLender lender;
  lender.waiting = true;
  const uint64_t offer = budget.Offer(&lender);
  std::promise<std::thread::id> ran;
  ASSERT_TRUE(RunOnSpareCore([&ran] { ran.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  budget.Withdraw(offer);
  budget.Resize(saved);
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

// Work shared with helpers: once this thread has done it all, a helper still
// queued (here behind a job that keeps the pool's one thread busy) is not
// waited for, and does not run the work when it starts. This binary's tests
// keep the pool at one thread: their budgets have at most two cores.
TEST(CoreBudget, SharedWorkDoesNotWaitForAHelperThatHasNotStarted) {
  CoreBudget& budget = CoreBudget::Process();
  const unsigned saved = budget.Cores();
  budget.Resize(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(ThreadPool::Shared().Submit([released] { released.wait(); }, 1));
  std::atomic<int> runs{0};
  auto shared = std::async(std::launch::async, [&runs] { RunOnThisAndSpareCores([&runs] { ++runs; }, 1); });
  const bool returned = shared.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "waited for the queued helper";
  release.set_value();
  shared.wait();
  // The pool's thread serves the helper, then this.
  std::promise<void> served;
  ASSERT_TRUE(ThreadPool::Shared().Submit([&served] { served.set_value(); }, 1));
  served.get_future().wait();
  EXPECT_EQ(runs, 1) << "the late helper ran the work";
  EXPECT_TRUE(RunOnSpareCore([] {})) << "the helper's core was not given back";
  budget.Resize(saved);
}

}  // namespace
}  // namespace vexmora
