// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// ITU-R BT.2100-2 (PQ, BT.2020 primaries), ITU-R BT.2408-7 (203 nits as
// the reference white).

#include "imaging/pixels/pq_source.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "imaging/com/com_object.h"
#include "imaging/pixels/linear_light.h"
#include "imaging/pixels/meaning_source_base.h"
#include "imaging/pixels/pixel_types.h"

namespace vexmora {
namespace {

// Maps 0 to 1 onto the full 16-bit range, rounding halves up: 0.5 gives 32767.5, so code 32768.
// Values outside the range end at 0 or 65535 instead of wrapping in the cast.
uint16_t ToCode(float unit) {
  return static_cast<uint16_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 65535.0f));
}

// Keeps no converted image: each CopyPixels that passes the base's checks pulls linear float
// pixels from linear_ and encodes just that rectangle.
class PqSource final : public MeaningSourceBase {
 public:
  PqSource() { meaning_ = kPqMeaning; }

  HRESULT Initialize(IWICBitmapSource* source, const ColorMeaning& meaning) {
    if (HRESULT hr = source->GetSize(&width_, &height_); FAILED(hr)) return hr;
    if (HRESULT hr = source->GetResolution(&dpiX_, &dpiY_); FAILED(hr)) return hr;
    format_ = GUID_WICPixelFormat64bppRGBA;
    // A scene value of 0.5 thus becomes 101.5 nits, while any other referral gives 40.
    nitsPerUnit_ = meaning.referral == Referral::Scene ? kReferenceWhiteNits : kScRgbNits;
    // CopyRect uses linear_ unchecked, so Initialize must succeed before pixels are requested.
    return CreateLinearLightSource(source, meaning, linear_.put());
  }

 protected:
  // The rectangle's light in one request, then each pixel to BT.2020 and PQ.
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    const size_t width = static_cast<size_t>(rect.Width), rows = static_cast<size_t>(rect.Height);
    try {
      // The buffer is a member so its capacity is reused between rectangles; calls on one object
      // therefore must not overlap.
      light_.resize(width * rows);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const UINT rowBytes = static_cast<UINT>(width * sizeof(RgbaF));
    if (HRESULT hr = linear_->CopyPixels(&rect, rowBytes, static_cast<UINT>(rowBytes * rows),
                                         reinterpret_cast<BYTE*>(light_.data()));
        FAILED(hr)) {
      return hr;
    }
    for (size_t y = 0; y < rows; ++y) {
      // stride counts bytes and may exceed width * 8, so the row offset is applied before the
      // cast.
      auto* out = reinterpret_cast<Rgba16*>(buffer + y * stride);
      for (size_t x = 0; x < width; ++x) {
        const RgbaF& in = light_[y * width + x];
        // The change of primaries is a linear mix, so it has to come before the PQ curve. Alpha
        // bypasses both.
        const Rgb c = Bt709ToBt2020({in.r, in.g, in.b});
        out[x] = {ToCode(NitsToPq(c.r * nitsPerUnit_)), ToCode(NitsToPq(c.g * nitsPerUnit_)),
                  ToCode(NitsToPq(c.b * nitsPerUnit_)), ToCode(in.a)};
      }
    }
    return S_OK;
  }

 private:
  ComPtr<IWICBitmapSource> linear_;
  float nitsPerUnit_ = kScRgbNits;
  std::vector<RgbaF> light_;  // the last rectangle's
};

}  // namespace

HRESULT CreatePqSource(IWICBitmapSource* source, const ColorMeaning& meaning, IWICBitmapSource** pq) {
  // Past this check, every failure leaves *pq null.
  if (!pq) return E_POINTER;
  *pq = nullptr;
  if (!source) return E_INVALIDARG;
  ComPtr<PqSource> created = MakeCom<PqSource>();
  if (!created) return E_OUTOFMEMORY;
  if (HRESULT hr = created->Initialize(source, meaning); FAILED(hr)) return hr;
  return HandOut(ComPtr<IWICBitmapSource>(std::move(created)), pq);
}

}  // namespace vexmora
