// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One count of the cores the process may keep busy. Every thread that
// converts, every helper thread or process a codec starts beside it, holds
// one core of it, so together they never ask for more than the machine has.
// The process's first thread holds one from the start.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace vexmora {

// A holder of a core that can tell when it has nothing to do until someone
// else catches up (a decode helper whose rows wait to be read): meanwhile
// its core may be lent to a pool job. Waiting is asked under the budget's
// lock, from any thread: it must be quick and take no lock.
class CoreLender {
 public:
  virtual bool Waiting() const = 0;

 protected:
  ~CoreLender() = default;
};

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

  // A core for one pool job: a free one, else the core of an offered lender
  // that waits, lent to one job at a time. Empty when there is neither.
  struct Loan {
    bool granted = false;
    uint64_t lender = 0;  // the offer it was borrowed from; 0 for a free core
    explicit operator bool() const { return granted; }
  };
  Loan TakeOrBorrow();
  // Ends a loan: a free core goes back, a borrowed one to its lender (if it
  // is still offered).
  void Repay(const Loan& loan);

  // Offers lender's core for as long as it holds it; the answer names the
  // offer for Withdraw. A core lent when its offer is withdrawn comes back
  // when its job ends.
  uint64_t Offer(const CoreLender* lender);
  void Withdraw(uint64_t offer);
  // How many lenders are offered: the pool may need a thread for each.
  unsigned Lenders() const;

 private:
  struct Offered {
    uint64_t id;
    const CoreLender* lender;
    bool lent;
  };

  mutable std::mutex lock_;
  unsigned cores_;
  unsigned held_ = 1;
  std::vector<Offered> offered_;
  uint64_t nextOffer_ = 1;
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
