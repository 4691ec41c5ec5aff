// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A bitmap source that states what its pixels mean: the held description of
// SourceBase, and IColorMeaningSource answered from one member.
#pragma once

#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/source_base.h"

namespace vexmora {

class MeaningSourceBase : public SourceBase<IWICBitmapSource>, public IColorMeaningSource {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IColorMeaningSource::kIid) {
      *object = static_cast<IColorMeaningSource*>(this);
      AddRef();
      return S_OK;
    }
    return SourceBase::QueryInterface(iid, object);
  }
  ULONG AddRef() override { return SourceBase::AddRef(); }
  ULONG Release() override { return SourceBase::Release(); }
  HRESULT GetColorMeaning(ColorMeaning* meaning) override {
    if (!meaning) return E_INVALIDARG;
    *meaning = meaning_;
    return S_OK;
  }

 protected:
  ColorMeaning meaning_;
};

}  // namespace vexmora
