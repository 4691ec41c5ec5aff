// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/deferred_commits.h"

#include <algorithm>
#include <exception>

namespace vexmora {
namespace {

// Runs queued commits one after another on a thread started by the first hand-over, and keeps each
// result until a waiter collects it. Hand queues a job and a placeholder result, Serve runs the
// job and fills that place, and WaitFor takes finished places off the front. One mutex guards the
// queue, the results and the counters; the commit itself runs with it released. The pointer below
// is per thread, so a scope redirects only the thread that opened it.
thread_local DeferredCommits* current = nullptr;

}  // namespace

DeferredCommits::~DeferredCommits() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

DeferredCommits::Scope::Scope(DeferredCommits& commits) : outer_(current) { current = &commits; }

DeferredCommits::Scope::~Scope() { current = outer_; }

DeferredCommits* DeferredCommits::Current() { return current; }

bool DeferredCommits::Hand(std::function<HRESULT()>&& commit) {
  std::lock_guard<std::mutex> guard(lock_);
  try {
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    results_.push_back(E_FAIL);  // the commit's place, filled once it has run
  } catch (const std::exception&) {
    return false;
  }
  try {
    queue_.push_back(std::move(commit));
  } catch (const std::exception&) {
    // A placeholder without its job would shift the results of later commits.
    results_.pop_back();
    return false;
  }
  ++handed_;
  changed_.notify_all();
  return true;
}

size_t DeferredCommits::Handed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handed_;
}

HRESULT DeferredCommits::WaitFor(size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  count = std::min(count, handed_);
  changed_.wait(guard, [&] { return run_ >= count; });
  HRESULT first = S_OK;
  for (; collected_ < count; ++collected_) {
    if (SUCCEEDED(first)) first = results_.front();
    results_.pop_front();
  }
  return first;
}

void DeferredCommits::Serve() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    // Stopping alone does not end the loop: commits still queued run first.
    if (queue_.empty()) return;
    std::function<HRESULT()> commit = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    const HRESULT result = commit();
    commit = nullptr;  // what the commit held goes before it counts as run
    guard.lock();
    // Collected places are gone from the front, so the index is relative: with run_ 5 and
    // collected_ 3, the sixth commit's result goes into results_[2].
    results_[run_ - collected_] = result;
    ++run_;
    changed_.notify_all();
  }
}

}  // namespace vexmora
