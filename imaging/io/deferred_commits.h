// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Commits run on a thread of their own, in the order they were handed over,
// so that the thread that wrote a file goes on to its next work while the
// file's bytes reach the disk. A file stream's commit still names its file
// only once its bytes are durable; the writer learns the result later.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "imaging/com/com.h"

namespace vexmora {

class DeferredCommits {
 public:
  DeferredCommits() = default;
  // Runs every commit handed over, then stops the commit thread.
  ~DeferredCommits();
  DeferredCommits(const DeferredCommits&) = delete;
  DeferredCommits& operator=(const DeferredCommits&) = delete;

  // While a scope lives, file streams committed on its thread hand their
  // commit to these commits and answer S_OK at once.
  class Scope {
   public:
    explicit Scope(DeferredCommits& commits);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DeferredCommits* outer_;
  };

  // The commits of the innermost scope on this thread, or null.
  static DeferredCommits* Current();

  // Queues commit, which must not throw; false, with nothing queued, when
  // the commit thread could not start (the caller then commits itself).
  bool Hand(std::function<HRESULT()>&& commit);
  // How many commits were handed over so far.
  size_t Handed() const;
  // Waits until the first count commits handed over have run; answers the
  // first failure among those not waited for before, else S_OK.
  HRESULT WaitFor(size_t count);

 private:
  void Serve();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<HRESULT()>> queue_;
  std::deque<HRESULT> results_;  // of the commits not yet waited for, in order
  size_t handed_ = 0;
  size_t run_ = 0;
  size_t collected_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vexmora
