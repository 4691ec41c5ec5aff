// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/alpha_keeping.h"

#include <algorithm>
#include <new>
#include <vector>

#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {
namespace {

// Decides what becomes of a source's transparency when it goes into a container. One
// classification, by palette entries or alpha channel, feeds three questions: which pixel format
// to ask for, whether the negotiated one drops transparency, and whether GIF makes partly clear
// pixels opaque. The first two look at formats and palettes only; the last converts the source to
// BGRA and scans it.
bool KeepsPaletteTransparency(REFGUID container) {
  return container == GUID_ContainerFormatPng || container == GUID_ContainerFormatGif;
}

}  // namespace

// A source whose format or palette can't be read counts as None, so callers treat it as opaque.
SourceAlpha AlphaOf(IWICBitmapSource* source) {
  WICPixelFormatGUID format{};
  if (!source || FAILED(source->GetPixelFormat(&format))) return SourceAlpha::None;
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info) return SourceAlpha::None;
  if (info->HasAlpha()) return SourceAlpha::Channel;
  if (!info->IsIndexed()) return SourceAlpha::None;
  ComPtr<IWICPalette> palette;
  if (FAILED(CreatePalette(palette.put())) || FAILED(source->CopyPalette(palette.get())))
    return SourceAlpha::None;
  const std::vector<WICColor> colors = PaletteColors(palette.get());
  // Alpha is the top byte of a WICColor: 0x80FF0000 gives 0x80 and makes the palette transparent.
  const bool transparent =
      std::any_of(colors.begin(), colors.end(), [](WICColor c) { return c >> 24 != 0xFF; });
  return transparent ? SourceAlpha::Palette : SourceAlpha::None;
}

GUID FormatKeepingAlpha(IWICBitmapSource* source, REFGUID container, REFGUID requested) {
  const PixelFormatInfo* info = FindPixelFormat(requested);
  if (!info || !info->IsIndexed() || KeepsPaletteTransparency(container)) return requested;
  return AlphaOf(source) == SourceAlpha::Palette ? GUID_WICPixelFormat32bppBGRA : requested;
}

bool AlphaFlattened(IWICBitmapSource* source, REFGUID container, REFGUID negotiated) {
  const PixelFormatInfo* target = FindPixelFormat(negotiated);
  if (!target || target->HasAlpha()) return false;
  // An alpha channel going into such a palette is not reported here; PartialAlphaMadeOpaque checks
  // GIF for lost levels.
  if (target->IsIndexed() && KeepsPaletteTransparency(container)) return false;
  return AlphaOf(source) != SourceAlpha::None;
}

bool PartialAlphaMadeOpaque(IWICBitmapSource* source, REFGUID container) {
  constexpr UINT kBandRows = 64;
  if (container != GUID_ContainerFormatGif || AlphaOf(source) != SourceAlpha::Channel) return false;
  ComPtr<IWICFormatConverter> bgra;
  UINT width = 0, height = 0;
  // The width limit is 16777215, and 16777215 * 4 * 64 = 4294967040 still fits a UINT, so the band
  // size passed to CopyPixels can't wrap.
  if (FAILED(CreateFormatConverter(bgra.put())) ||
      FAILED(bgra->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                              WICBitmapPaletteTypeCustom)) ||
      FAILED(bgra->GetSize(&width, &height)) || width == 0 || width > 0x3FFFFFFF / kBandRows) {
    return false;
  }
  std::vector<BYTE> band;
  try {
    band.resize(size_t{width} * 4 * kBandRows);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (UINT y = 0; y < height; y += kBandRows) {
    const UINT rows = std::min(kBandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(bgra->CopyPixels(&rect, width * 4, width * 4 * rows, band.data()))) return false;
    // Alpha is the fourth byte of a BGRA pixel; the first value from 1 to 254 settles the answer.
    for (size_t i = 3; i < size_t{width} * 4 * rows; i += 4) {
      if (band[i] != 0 && band[i] != 0xFF) return true;
    }
  }
  return false;
}

}  // namespace vexmora
