// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Threads that run jobs handed to them, shared by every codec of the
// process so that helpers are started once, not per image.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexmora {

class ThreadPool {
 public:
  ThreadPool() = default;
  // Runs the jobs still queued, then joins every thread.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process's pool.
  static ThreadPool& Shared();

  // Queues job for a thread of the pool, starting one when fewer than
  // threads run. False when no thread runs and none could be started: the
  // caller then runs the job itself, which is left as it was. job must not
  // throw.
  bool Submit(std::function<void()>&& job, unsigned threads);

 private:
  void Serve();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
};

// Runs job on a thread of the shared pool when the process's core budget
// has a core free, or one a waiting lender lends, which the job holds while
// it runs; false (job not taken: the caller runs it) when there is none.
bool RunOnSpareCore(const std::function<void()>& job);

// Runs work on this thread and at once on up to helpers spare cores (as
// RunOnSpareCore), returning when every run of it has returned. work shares
// its items out itself, each run taking items until none is left: a helper
// that has not started when this thread's run returns does not run it.
void RunOnThisAndSpareCores(const std::function<void()>& work, unsigned helpers);

// Caps the allocator's arenas for a process whose pool threads share large
// jobs; each program calls it first in main(), before any thread starts.
void CapAllocatorArenas();

}  // namespace vexmora
