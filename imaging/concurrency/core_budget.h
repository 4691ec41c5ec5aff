// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One count of the cores the process may keep busy. Every thread that
// converts, every helper thread or process a codec starts beside it, holds
// one core of it, so together they never ask for more than the machine has.
// The process's first thread holds one from the start.
#pragma once

#include <mutex>

namespace vexmora {

// The cores this process may run on (its CPU affinity, as taskset sets it).
unsigned UsableCores();

class CoreBudget {
 public:
  // cores in all, one of them already held by the caller.
  explicit CoreBudget(unsigned cores);
  CoreBudget(const CoreBudget&) = delete;
  CoreBudget& operator=(const CoreBudget&) = delete;

  // UsableCores() unless Resize was called.
  static CoreBudget& Process();

  unsigned Cores() const;
  // A new total, for a run that leaves the rest of the machine to other
  // work; cores already held stay held.
  void Resize(unsigned cores);
  // Takes up to wanted cores that no one holds; answers how many it took.
  unsigned TryTake(unsigned wanted);
  void Give(unsigned count);

 private:
  mutable std::mutex lock_;
  unsigned cores_;
  unsigned held_ = 1;
};

// Cores taken from a budget for as long as it lives.
class CoreLease {
 public:
  CoreLease() = default;
  CoreLease(CoreBudget& budget, unsigned wanted) : budget_(&budget), count_(budget.TryTake(wanted)) {}
  ~CoreLease() { Reset(); }
  CoreLease(CoreLease&& other) noexcept : budget_(other.budget_), count_(other.count_) { other.count_ = 0; }
  CoreLease& operator=(CoreLease&& other) noexcept;
  CoreLease(const CoreLease&) = delete;
  CoreLease& operator=(const CoreLease&) = delete;

  unsigned count() const { return count_; }
  void Reset();

 private:
  CoreBudget* budget_ = nullptr;
  unsigned count_ = 0;
};

}  // namespace vexmora
