// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Any frame as linear light in BT.709 primaries, 128bppRGBAFloat with
// straight alpha: scRGB (1.0 = 80 nits) for display-referred frames, the
// scene's own values for scene-referred ones. PQ codes are decoded, sRGB
// codes linearised, and NaN or infinite samples replaced and counted.
#pragma once

#include <cstdint>

#include "imaging/com/com_object.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/source_base.h"

namespace vexmora {

class LinearLightSource final : public SourceBase<IWICBitmapSource> {
 public:
  // source's pixels mean what meaning says.
  static HRESULT Create(IWICBitmapSource* source, const ColorMeaning& meaning,
                        ComPtr<LinearLightSource>* created);

  LinearLightSource() = default;

  // Samples replaced so far (NaN by 0, infinities by the source format's largest value).
  uint64_t NonFiniteCount() const { return nonFinite_; }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override;

 private:
  HRESULT CopyPq(const WICRect& rect, UINT stride, BYTE* buffer);

  ComPtr<IWICBitmapSource> codes_;  // the source as float RGBA, or as 16-bit RGBA for PQ
  ColorMeaning meaning_;
  float largest_ = 0.0f;
  uint64_t nonFinite_ = 0;
};

// As LinearLightSource, handed out as a plain source.
HRESULT CreateLinearLightSource(IWICBitmapSource* source, const ColorMeaning& meaning,
                                IWICBitmapSource** linear);

}  // namespace vexmora
