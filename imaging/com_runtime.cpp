// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The COM run time reduced to what the application's start-up uses: a
// per-thread initialisation count and the one creatable class.

#include "imaging/com/com.h"
#include "imaging/com/interfaces.h"
#include "imaging/factory.h"

namespace {

thread_local unsigned t_initializations = 0;

}  // namespace

HRESULT CoInitialize(void*) { return t_initializations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initializations > 0) --t_initializations;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid != CLSID_WICImagingFactory || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  ComPtr<IWICImagingFactory> factory;
  if (HRESULT hr = vexmora::CreateImagingFactory(factory.put()); FAILED(hr)) return hr;
  return factory->QueryInterface(iid, object);
}
