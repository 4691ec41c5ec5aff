// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/concurrency/thread_pool.h"

#include <malloc.h>

#include <exception>
#include <memory>

#include "imaging/concurrency/core_budget.h"

namespace vexmora {

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool;
  return pool;
}

void CapAllocatorArenas() {
  // Each thread would otherwise get an allocator arena of its own, keeping
  // the peak of every job it ran: on many cores that nearly doubled a large
  // encode's memory. Two arenas keep it near what the jobs hold at once; the
  // jobs allocate seldom enough not to contend for them.
  mallopt(M_ARENA_MAX, 2);
}

bool ThreadPool::Submit(std::function<void()>&& job, unsigned threads) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A thread idle for each job queued takes this one too: a new thread
    // only when none would.
    if (threads_.size() < threads && idle_ <= jobs_.size()) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::exception&) {
        // the threads there are serve the queue
      }
    }
    if (threads_.empty()) return false;
    try {
      jobs_.push_back(std::move(job));
    } catch (const std::exception&) {
      return false;
    }
  }
  wake_.notify_one();
  return true;
}

void ThreadPool::Serve() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(lock_);
      ++idle_;
      wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

bool RunOnSpareCore(const std::function<void()>& job) {
  CoreBudget& budget = CoreBudget::Process();
  const CoreBudget::Loan loan = budget.TakeOrBorrow();
  if (!loan) return false;
  // A thread for every core but the first thread's, and for every core that
  // may be lent, so a job never waits for a thread.
  const unsigned threads = budget.Cores() - 1 + budget.Lenders();
  try {
    std::function<void()> held = [&budget, job, loan] {
      job();
      budget.Repay(loan);
    };
    if (ThreadPool::Shared().Submit(std::move(held), threads)) return true;
  } catch (const std::exception&) {
    // copying the job failed: the caller runs it
  }
  budget.Repay(loan);
  return false;
}

void RunOnThisAndSpareCores(const std::function<void()>& work, unsigned helpers) {
  // A helper that starts only after this thread has run out of work would
  // find nothing left to do: this thread waits for the helpers that have
  // started, not for those still queued, which then return untouched (a
  // busy machine may take a while to start them).
  struct Joined {
    std::mutex lock;
    std::condition_variable done;
    unsigned running = 0;
    bool closed = false;
  };
  const auto joined = std::make_shared<Joined>();
  const std::function<void()> helper = [&work, joined] {
    {
      std::lock_guard<std::mutex> guard(joined->lock);
      if (joined->closed) return;
      ++joined->running;
    }
    work();
    {
      std::lock_guard<std::mutex> guard(joined->lock);
      --joined->running;
    }
    joined->done.notify_all();
  };
  for (unsigned k = 0; k < helpers; ++k)
    if (!RunOnSpareCore(helper)) break;
  work();
  std::unique_lock<std::mutex> guard(joined->lock);
  joined->closed = true;
  joined->done.wait(guard, [&] { return joined->running == 0; });
}

}  // namespace vexmora
