// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The pool starts a thread only for a job no idle thread would take: jobs
// handed over one after another, each done before the next, run on one
// thread; jobs that wait for each other get a thread each, up to the bound.
#include "imaging/concurrency/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace vexmora {
namespace {

TEST(ThreadPool, AnIdleThreadTakesTheNextJob) {
  ThreadPool pool;
  std::set<std::thread::id> ran;
  for (int i = 0; i < 6; ++i) {
    std::promise<std::thread::id> done;
    ASSERT_TRUE(pool.Submit([&done] { done.set_value(std::this_thread::get_id()); }, 4));
    ran.insert(done.get_future().get());
    // Time for the thread to go back to waiting; the next job is then its.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ran.size(), 1u);
}

TEST(ThreadPool, BusyThreadsGetCompanyUpToTheBound) {
  ThreadPool pool;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::mutex lock;
  std::set<std::thread::id> ran;
  std::promise<void> allStarted;
  int started = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.Submit(
        [&, released] {
          {
            std::lock_guard guard(lock);
            ran.insert(std::this_thread::get_id());
            if (++started == 3) allStarted.set_value();
          }
          released.wait();
        },
        3));
  }
  // The three jobs run at once only if each got a thread of its own.
  allStarted.get_future().wait();
  release.set_value();
  EXPECT_EQ(ran.size(), 3u);
}

}  // namespace
}  // namespace vexmora
