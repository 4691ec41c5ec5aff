// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The one counting base every implementation derives from.
#pragma once

#include <atomic>
#include <new>

#include "imaging/com/com.h"

namespace vexmora {

// Implements IUnknown for Primary. QueryInterface answers IUnknown, Primary
// and each interface of AlsoAnswers (which must be bases of Primary).
template <class Primary, class... AlsoAnswers>
class ComObject : public Primary {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IidOf<Primary>()) {
      *object = static_cast<Primary*>(this);
    } else {
      ((iid == IidOf<AlsoAnswers>() && !*object
            ? void(*object = static_cast<AlsoAnswers*>(static_cast<Primary*>(this)))
            : void()),
       ...);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> count_{1};
};

// Creates an object whose one count the holder adopts; empty when out of memory.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>::Adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

// Hands a holder's object out through a creating call's out-parameter.
template <class I, class T>
HRESULT HandOut(ComPtr<T> object, I** out) {
  if (!out) return E_POINTER;
  *out = object.detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vexmora
