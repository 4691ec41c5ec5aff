// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/helper/jxr_idle_helpers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/concurrency/core_budget.h"

namespace vexmora::jxr {
namespace {

// Parks helpers between files, so that a later request of the same kind can reuse one. A single
// mutex guards the list, and the free functions below all reach the same pool.
class IdleHelperPool {
 public:
  bool Take(const std::string& kind, IdleJxrHelper* helper) {
    std::lock_guard lock(lock_);
    const auto found =
        std::find_if(idle_.begin(), idle_.end(), [&](const IdleJxrHelper& h) { return h.kind == kind; });
    if (found == idle_.end()) return false;
    *helper = std::move(*found);
    // Only the moved-from shell is left in the list by now.
    idle_.erase(found);
    return true;
  }
  bool Put(IdleJxrHelper helper) {
    std::lock_guard lock(lock_);
    // With 4 cores and 4 helpers waiting, a fifth is refused.
    if (idle_.size() >= CoreBudget::Process().Cores()) return false;
    idle_.push_back(std::move(helper));
    return true;
  }
  // The helpers end outside the lock, as their owner lets them go.
  void Clear() {
    // Declared before the lock, so destroyed after it: locals go in reverse order.
    std::vector<IdleJxrHelper> idle;
    std::lock_guard lock(lock_);
    idle.swap(idle_);
  }

 private:
  std::mutex lock_;
  std::vector<IdleJxrHelper> idle_;
};

IdleHelperPool& IdleHelpers() {
  // Built on first use, which C++ makes safe between threads.
  static IdleHelperPool pool;
  return pool;
}

}  // namespace

bool TakeIdleJxrHelper(const std::string& kind, IdleJxrHelper* helper) {
  return IdleHelpers().Take(kind, helper);
}

bool PutIdleJxrHelper(IdleJxrHelper helper) { return IdleHelpers().Put(std::move(helper)); }

void EndIdleJxrHelpers() { IdleHelpers().Clear(); }

}  // namespace vexmora::jxr
