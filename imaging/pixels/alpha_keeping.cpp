// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/alpha_keeping.h"

#include <algorithm>

#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {
namespace {

bool KeepsPaletteTransparency(REFGUID container) {
  return container == GUID_ContainerFormatPng || container == GUID_ContainerFormatGif;
}

}  // namespace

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
  if (target->IsIndexed() && KeepsPaletteTransparency(container)) return false;
  return AlphaOf(source) != SourceAlpha::None;
}

}  // namespace vexmora
