// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/palette.h"

#include <algorithm>

#include "imaging/com/com_object.h"

namespace vexmora {
namespace {

// Implements a palette object of up to 256 colours, with helpers to create one and to read its
// colours. The Initialize methods differ in where the colours come from and all end in Assign,
// which sets the list, the type and the ready flag together. Until one has succeeded, the queries
// answer WINCODEC_ERR_PALETTEUNAVAILABLE; an initialisation that returns an error leaves the
// earlier contents in place.
constexpr UINT kMaxColors = 256;

bool IsOpaque(WICColor c) { return (c >> 24) == 0xFF; }

class Palette final : public ComObject<IWICPalette> {
 public:
  HRESULT InitializeCustom(const WICColor* colors, UINT count) override {
    // A count of 0 is accepted, even with a null pointer, and gives an initialised palette without
    // colours.
    if ((count && !colors) || count > kMaxColors) return E_INVALIDARG;
    return Assign(std::vector<WICColor>(colors, colors + count), WICBitmapPaletteTypeCustom);
  }

  HRESULT InitializeFromBitmap(IWICBitmapSource* source, UINT count, BOOL addTransparentColor) override {
    // The transparent entry takes one place, so a count of 1 would leave none for the visible
    // colours.
    if (!source || count == 0 || count > kMaxColors || (addTransparentColor && count < 2))
      return E_INVALIDARG;
    std::vector<WICColor> colors;
    if (HRESULT hr = QuantizeSource(source, count, addTransparentColor != FALSE, &colors); FAILED(hr))
      return hr;
    return Assign(std::move(colors), WICBitmapPaletteTypeMedianCut);
  }

  HRESULT InitializeFromPalette(IWICPalette* palette) override {
    if (!palette) return E_INVALIDARG;
    WICBitmapPaletteType type = WICBitmapPaletteTypeCustom;
    if (HRESULT hr = palette->GetType(&type); FAILED(hr)) return hr;
    std::vector<WICColor> colors = PaletteColors(palette);
    // An empty list means a failed read or a palette without colours. Both are refused, so unlike
    // InitializeCustom this can't produce an empty palette.
    if (colors.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    return Assign(std::move(colors), type);
  }

  HRESULT GetType(WICBitmapPaletteType* type) override {
    if (!type) return E_INVALIDARG;
    if (!initialized_) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    *type = type_;
    return S_OK;
  }

  HRESULT GetColorCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    if (!initialized_) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    *count = static_cast<UINT>(colors_.size());
    return S_OK;
  }

  HRESULT GetColors(UINT count, WICColor* colors, UINT* actual) override {
    if (!actual || (count && !colors)) return E_INVALIDARG;
    *actual = 0;
    if (!initialized_) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    // A short buffer is not an error: 16 asked of a 256-colour palette gives the first 16, and 300
    // gives 256.
    const UINT n = std::min<UINT>(count, static_cast<UINT>(colors_.size()));
    std::copy_n(colors_.begin(), n, colors);
    *actual = n;
    return S_OK;
  }

  HRESULT IsBlackWhite(BOOL* result) override {
    return Answer(result, [this] {
      // Either order will do, but whole 32-bit values are compared, so both colours must be
      // opaque.
      return colors_.size() == 2 && std::is_permutation(colors_.begin(), colors_.end(),
                                                        std::begin(kBlackWhite), std::end(kBlackWhite));
    });
  }

  HRESULT IsGrayscale(BOOL* result) override {
    return Answer(result, [this] {
      // Alpha is not looked at, and an empty palette counts as gray because all_of holds for no
      // elements.
      return std::all_of(colors_.begin(), colors_.end(), [](WICColor c) {
        const UINT r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return r == g && g == b;
      });
    });
  }

  HRESULT HasAlpha(BOOL* result) override {
    return Answer(result, [this] { return !std::all_of(colors_.begin(), colors_.end(), IsOpaque); });
  }

 private:
  static constexpr WICColor kBlackWhite[] = {0xFF000000, 0xFFFFFFFF};

  HRESULT Assign(std::vector<WICColor> colors, WICBitmapPaletteType type) {
    colors_ = std::move(colors);
    type_ = type;
    initialized_ = true;
    return S_OK;
  }

  // Checks the pointer, then the state, and only then runs test, so the yes-or-no queries above
  // can rely on an initialised palette.
  template <class Test>
  HRESULT Answer(BOOL* result, Test test) {
    if (!result) return E_INVALIDARG;
    if (!initialized_) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    *result = test() ? TRUE : FALSE;
    return S_OK;
  }

  std::vector<WICColor> colors_;
  WICBitmapPaletteType type_ = WICBitmapPaletteTypeCustom;
  bool initialized_ = false;
};

}  // namespace

HRESULT CreatePalette(IWICPalette** palette) {
  if (!palette) return E_POINTER;
  return HandOut(MakeCom<Palette>(), palette);
}

std::vector<WICColor> PaletteColors(IWICPalette* palette) {
  UINT count = 0;
  // Failures are folded into the empty list, so callers can't tell them from a palette without
  // colours.
  if (!palette || FAILED(palette->GetColorCount(&count)) || count == 0) return {};
  std::vector<WICColor> colors(count);
  UINT actual = 0;
  if (FAILED(palette->GetColors(count, colors.data(), &actual))) return {};
  // GetColors may hand over fewer colours than were counted; the unused zero entries must not pass
  // as transparent black.
  colors.resize(actual);
  return colors;
}

}  // namespace vexmora
