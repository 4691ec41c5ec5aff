// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/concurrency/core_budget.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vexmora {

// Keeps a mutex-guarded count of held cores against a total. TryTake grants what is left, Give
// returns it, and CoreLease pairs the two, so a lease's cores go back when it is reset,
// overwritten or destroyed. The total is at least 1, even where hardware_concurrency answers 0.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

CoreBudget::CoreBudget(unsigned cores) : cores_(std::max(1u, cores)) {}

CoreBudget& CoreBudget::Process() {
  static CoreBudget budget(UsableCores());
  return budget;
}

unsigned CoreBudget::Cores() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cores_;
}

void CoreBudget::Resize(unsigned cores) {
  std::lock_guard<std::mutex> guard(lock_);
  cores_ = std::max(1u, cores);
}

unsigned CoreBudget::TryTake(unsigned wanted) {
  std::lock_guard<std::mutex> guard(lock_);
  // Resize can drop cores_ below held_, and the unsigned difference would then wrap. With 8 cores
  // and 6 held, a request for 4 takes 2.
  const unsigned taken = held_ < cores_ ? std::min(wanted, cores_ - held_) : 0;
  held_ += taken;
  return taken;
}

void CoreBudget::Give(unsigned count) {
  std::lock_guard<std::mutex> guard(lock_);
  held_ -= std::min(count, held_ - 1);  // the first thread's core is never given back
}

CoreLease& CoreLease::operator=(CoreLease&& other) noexcept {
  if (this != &other) {
    // This lease's own cores go back first, or overwriting count_ would lose them.
    Reset();
    budget_ = other.budget_;
    count_ = other.count_;
    other.count_ = 0;
  }
  return *this;
}

void CoreLease::Reset() {
  if (budget_ && count_) budget_->Give(count_);
  count_ = 0;
}

}  // namespace vexmora
