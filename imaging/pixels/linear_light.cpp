// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/linear_light.h"

#include <vector>

#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/pixel_types.h"

namespace vexmora {
namespace {

// Turns a source into linear float RGBA in two stages. Create wraps the source in a format
// converter, to 16-bit RGBA for PQ and to float RGBA otherwise. CopyRect then pulls each requested
// rectangle through that converter and finishes it: PQ codes go through a lookup table and a
// change of primaries, while float samples have non-finite values replaced and their primaries
// changed only if they are BT.2020.
HRESULT ConvertTo(IWICBitmapSource* source, const GUID& format, ComPtr<IWICBitmapSource>* converted) {
  ComPtr<IWICFormatConverter> converter;
  if (HRESULT hr = CreateFormatConverter(converter.put()); FAILED(hr)) return hr;
  if (HRESULT hr = converter->Initialize(source, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom);
      FAILED(hr)) {
    return hr;
  }
  *converted = ComPtr<IWICBitmapSource>::Share(converter.get());
  return S_OK;
}

// scRGB of every 16-bit PQ code, in the code's own (BT.2020) primaries.
const float* PqCodeToScRgb() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65536);
    // A code that stands for 800 nits becomes 10.0. The table is built once and shared by all
    // sources.
    for (size_t i = 0; i < t.size(); ++i) t[i] = PqToNits(static_cast<float>(i) / 65535.0f) / kScRgbNits;
    return t;
  }();
  return table.data();
}

}  // namespace

HRESULT LinearLightSource::Create(IWICBitmapSource* source, const ColorMeaning& meaning,
                                  ComPtr<LinearLightSource>* created) {
  if (!source || !created) return E_INVALIDARG;
  WICPixelFormatGUID format;
  if (HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  // The object is filled in privately and handed over only at the end, so a failure leaves
  // *created untouched.
  ComPtr<LinearLightSource> s = MakeCom<LinearLightSource>();
  if (!s) return E_OUTOFMEMORY;
  if (HRESULT hr = source->GetSize(&s->width_, &s->height_); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetResolution(&s->dpiX_, &s->dpiY_); FAILED(hr)) return hr;
  s->format_ = GUID_WICPixelFormat128bppRGBAFloat;
  s->meaning_ = meaning;
  // Taken from the source's own format, not the float one it is converted to, since it is what
  // infinities are replaced by.
  s->largest_ = LargestFinite(*info);
  const bool pq = meaning.transfer == Transfer::Pq;
  // PQ stays as integer codes because CopyPq uses each sample as an index into its 65536-entry
  // table.
  if (HRESULT hr = ConvertTo(source, pq ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat128bppRGBAFloat,
                             &s->codes_);
      FAILED(hr)) {
    return hr;
  }
  *created = std::move(s);
  return S_OK;
}

HRESULT LinearLightSource::CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) {
  if (meaning_.transfer == Transfer::Pq) return CopyPq(rect, stride, buffer);
  const UINT rowBytes = static_cast<UINT>(rect.Width) * sizeof(RgbaF);
  // The last row needs only its own bytes: 10 pixels take 160, so 3 rows at stride 256 need 2 *
  // 256 + 160 = 672.
  const UINT size = stride * static_cast<UINT>(rect.Height - 1) + rowBytes;
  if (HRESULT hr = codes_->CopyPixels(&rect, stride, size, buffer); FAILED(hr)) return hr;
  for (INT y = 0; y < rect.Height; ++y) {
    auto* row = reinterpret_cast<RgbaF*>(buffer + static_cast<size_t>(y) * stride);
    // Runs over all four channels, alpha included, and before the change of primaries, which mixes
    // the channels and would spread one NaN to the others.
    nonFinite_ += ReplaceNonFinite(&row->r, static_cast<size_t>(rect.Width) * 4, largest_);
    if (meaning_.primaries != Primaries::Bt2020) continue;
    for (INT x = 0; x < rect.Width; ++x) {
      const Rgb c = Bt2020ToBt709({row[x].r, row[x].g, row[x].b});
      row[x].r = c.r, row[x].g = c.g, row[x].b = c.b;
    }
  }
  return S_OK;
}

HRESULT LinearLightSource::CopyPq(const WICRect& rect, UINT stride, BYTE* buffer) {
  const float* toScRgb = PqCodeToScRgb();
  const size_t width = static_cast<size_t>(rect.Width);
  // The codes need a buffer of their own, since a pixel is 8 bytes there and 16 in the caller's
  // buffer. It holds the whole rectangle, so its size grows with the request.
  std::vector<Rgba16> codes;
  try {
    codes.resize(width * static_cast<size_t>(rect.Height));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const UINT codeStride = static_cast<UINT>(width * sizeof(Rgba16));
  if (HRESULT hr = codes_->CopyPixels(&rect, codeStride, static_cast<UINT>(codes.size() * sizeof(Rgba16)),
                                      reinterpret_cast<BYTE*>(codes.data()));
      FAILED(hr)) {
    return hr;
  }
  for (size_t y = 0; y < static_cast<size_t>(rect.Height); ++y) {
    const Rgba16* in = codes.data() + y * width;
    auto* out = reinterpret_cast<RgbaF*>(buffer + y * stride);
    for (size_t x = 0; x < width; ++x) {
      // The table gives linear light still in BT.2020 primaries; the matrix must come after it, as
      // primaries can only be mixed in linear light. Alpha is not PQ coded and is just scaled,
      // 65535 becoming 1.0.
      const Rgb c = Bt2020ToBt709({toScRgb[in[x].r], toScRgb[in[x].g], toScRgb[in[x].b]});
      out[x] = {c.r, c.g, c.b, in[x].a / 65535.0f};
    }
  }
  return S_OK;
}

HRESULT CreateLinearLightSource(IWICBitmapSource* source, const ColorMeaning& meaning,
                                IWICBitmapSource** linear) {
  if (!linear) return E_POINTER;
  *linear = nullptr;
  ComPtr<LinearLightSource> created;
  if (HRESULT hr = LinearLightSource::Create(source, meaning, &created); FAILED(hr)) return hr;
  return HandOut(std::move(created), linear);
}

}  // namespace vexmora
