// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/helper/idle_helpers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "imaging/concurrency/core_budget.h"

namespace vexmora {
namespace {

// Keeps served helpers between files in one process-wide list under a mutex. A finished helper is
// moved in through Put and moved out again by a Take for the same kind, so a helper is owned
// either by the pool or by its caller.
class IdleHelperPool {
 public:
  bool Take(const std::string& kind, IdleHelper* helper) {
    std::lock_guard lock(lock_);
    const auto found =
        std::find_if(idle_.begin(), idle_.end(), [&](const IdleHelper& h) { return h.kind == kind; });
    if (found == idle_.end()) return false;
    *helper = std::move(*found);
    idle_.erase(found);
    return true;
  }
  bool Put(IdleHelper helper) {
    std::lock_guard lock(lock_);
    // Checked under the same lock as the insertion, so concurrent calls cannot overfill the list:
    // with 4 cores and 4 waiting, a fifth is refused.
    if (idle_.size() >= CoreBudget::Process().Cores()) return false;
    idle_.push_back(std::move(helper));
    return true;
  }
  // The helpers end outside the lock, as their owner lets them go.
  void Clear() {
    // Declared before the guard and so destroyed after it, once the mutex is released.
    std::vector<IdleHelper> idle;
    std::lock_guard lock(lock_);
    idle.swap(idle_);
  }

 private:
  std::mutex lock_;
  std::vector<IdleHelper> idle_;
};

IdleHelperPool& IdleHelpers() {
  static IdleHelperPool pool;
  return pool;
}

}  // namespace

bool TakeIdleHelper(const std::string& kind, IdleHelper* helper) { return IdleHelpers().Take(kind, helper); }

bool PutIdleHelper(IdleHelper helper) { return IdleHelpers().Put(std::move(helper)); }

void EndIdleHelpers() { IdleHelpers().Clear(); }

}  // namespace vexmora
