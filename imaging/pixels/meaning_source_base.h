// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A bitmap source that states what its pixels mean: the held description of
// SourceBase, and IColourMeaningSource answered from one member.
#pragma once

#include "imaging/pixels/colour_meaning.h"
#include "imaging/pixels/source_base.h"

namespace vexmora {

class MeaningSourceBase : public SourceBase<IWICBitmapSource>, public IColourMeaningSource {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IColourMeaningSource::kIid) {
      *object = static_cast<IColourMeaningSource*>(this);
      AddRef();
      return S_OK;
    }
    return SourceBase::QueryInterface(iid, object);
  }
  ULONG AddRef() override { return SourceBase::AddRef(); }
  ULONG Release() override { return SourceBase::Release(); }
  HRESULT GetColourMeaning(ColourMeaning* meaning) override {
    if (!meaning) return E_INVALIDARG;
    *meaning = meaning_;
    return S_OK;
  }

 protected:
  ColourMeaning meaning_;
};

}  // namespace vexmora
