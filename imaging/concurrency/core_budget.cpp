// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/concurrency/core_budget.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vexmora {

// Counts the cores in use under one mutex, starting at one for the caller. A pool job takes a free
// core or, failing that, borrows one whose lender is waiting, and repays the loan when it ends; a
// lease takes several at once and returns them on reset. In a loan, lender 0 means a free core,
// which offer ids never use as they start at 1.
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
  // Resize may leave held_ above cores_, so the comparison keeps the unsigned subtraction from
  // wrapping: 6 held of 4 takes 0, while 3 held of 4 with 5 wanted takes 1.
  const unsigned taken = held_ < cores_ ? std::min(wanted, cores_ - held_) : 0;
  held_ += taken;
  return taken;
}

void CoreBudget::Give(unsigned count) {
  std::lock_guard<std::mutex> guard(lock_);
  held_ -= std::min(count, held_ - 1);  // the first thread's core is never given back
}

CoreBudget::Loan CoreBudget::TakeOrBorrow() {
  std::lock_guard<std::mutex> guard(lock_);
  if (held_ < cores_) {
    ++held_;
    return {true, 0};
  }
  for (Offered& offer : offered_) {
    if (!offer.lent && offer.lender->Waiting()) {
      offer.lent = true;
      return {true, offer.id};
    }
  }
  return {};
}

void CoreBudget::Repay(const Loan& loan) {
  if (!loan) return;
  // Give locks the mutex itself, and it is not recursive, so this has to come before the guard.
  if (loan.lender == 0) return Give(1);
  std::lock_guard<std::mutex> guard(lock_);
  for (Offered& offer : offered_) {
    if (offer.id == loan.lender) offer.lent = false;
  }
}

uint64_t CoreBudget::Offer(const CoreLender* lender) {
  std::lock_guard<std::mutex> guard(lock_);
  offered_.push_back({nextOffer_, lender, false});
  return nextOffer_++;
}

void CoreBudget::Withdraw(uint64_t offer) {
  std::lock_guard<std::mutex> guard(lock_);
  // Waiting is called under this same lock, so the budget no longer touches the lender once this
  // returns.
  std::erase_if(offered_, [offer](const Offered& o) { return o.id == offer; });
}

unsigned CoreBudget::Lenders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<unsigned>(offered_.size());
}

CoreLease& CoreLease::operator=(CoreLease&& other) noexcept {
  if (this != &other) {
    // Cores already held go back to their own budget before budget_ is overwritten.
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
