// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/hdr_adapter.h"

#include <cstring>

#include "imaging/pixels/alpha_keeping.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/frame_timing.h"
#include "imaging/pixels/linear_light.h"
#include "imaging/pixels/pixel_formats.h"
#include "imaging/pixels/pq_source.h"

namespace vexmora {
namespace {

// Chooses what an HDR frame is asked for and turned into on its way to an encoder.
// RequestHdrFormat proposes a pixel format before the encoder has answered; AdaptHdrFrame takes
// the format it settled on and returns the source itself or a linear-light, PQ or tone-mapping
// wrapper over it. Both read the frame through MeaningOf and treat one whose meaning can't be read
// as not HDR. Nothing is kept between the two calls, so container and options have to be passed to
// both.
bool HoldsLinearLight(const PixelFormatInfo& f) {
  return f.IsHdr() || f.guid == GUID_WICPixelFormat32bppRGBE;
}

// Containers that carry the frame's ICC profile with 16-bit samples, so PQ
// codes keep their meaning there.
bool KeepsPqCodes(REFGUID container, const PixelFormatInfo& target) {
  // Only the CMYK layouts have a C in their channel string, so this rules out ink targets.
  // 32bppBGR101010 just passes with 10 bits; 16bppBGR565, listed with 6, does not.
  const bool wide = target.bitsPerChannel >= 10 && std::strchr(target.channels, 'C') == nullptr;
  return wide && (container == GUID_ContainerFormatWmp || container == GUID_ContainerFormatTiff);
}

// A PNG or AVIF asked to stay HDR at 16 bits holds BT.2100 PQ.
bool WritesPqCodes(bool pqContainer, const PixelFormatInfo& target, const HdrOptions& options) {
  return options.keepHdr && options.depth == 0 && pqContainer && target.bitsPerChannel == 16 &&
         !target.IsHdr() && std::strchr(target.channels, 'R') != nullptr;
}

HRESULT MeaningOf(IWICBitmapSource* source, ColorMeaning* meaning, bool* alpha) {
  if (HRESULT hr = ColorMeaningOfSource(source, meaning); FAILED(hr)) return hr;
  WICPixelFormatGUID format;
  if (HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(format);
  *alpha = info && info->HasAlpha();
  return S_OK;
}

}  // namespace

HRESULT RequestHdrFormat(IWICBitmapSource* source, REFGUID container, bool pqContainer,
                         const HdrOptions& options, WICPixelFormatGUID* requested) {
  if (!source || !requested) return E_INVALIDARG;
  if (HRESULT hr = source->GetPixelFormat(requested); FAILED(hr)) return hr;
  ColorMeaning meaning;
  bool alpha = false;
  if (FAILED(MeaningOf(source, &meaning, &alpha)) || !meaning.IsHdr()) {
    *requested = FormatKeepingAlpha(source, container, *requested);
    return S_OK;
  }
  if (options.depth == 16) {
    *requested = alpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB;
  } else if (options.depth == 8) {
    *requested = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  } else if (options.keepHdr && container == GUID_ContainerFormatWmp) {
    *requested = GUID_WICPixelFormat64bppRGBAHalf;  // what HDR screenshots are
  } else if (options.keepHdr && pqContainer) {
    *requested = alpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB;  // PQ codes
  } else if (container == GUID_ContainerFormatJxl) {
    // SDR, tone mapped: JPEG XL takes float too, which would keep HDR unasked.
    *requested = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  } else if (options.keepHdr && container == GUID_ContainerFormatTiff && meaning.transfer == Transfer::Pq) {
    *requested = GUID_WICPixelFormat64bppRGBAHalf;  // a float TIFF, in linear light
  }
  return S_OK;
}

HRESULT AdaptHdrFrame(IWICBitmapSource* source, REFGUID container, bool pqContainer, REFGUID negotiated,
                      const HdrOptions& options, IWICBitmapSource** adapted, HdrFrameReport* report) {
  if (!adapted) return E_POINTER;
  *adapted = nullptr;
  if (!source) return E_INVALIDARG;
  HdrFrameReport done;
  ColorMeaning meaning;
  bool alpha = false;
  const PixelFormatInfo* target = FindPixelFormat(negotiated);
  HRESULT hr = S_OK;
  if (FAILED(MeaningOf(source, &meaning, &alpha)) || !meaning.IsHdr() || !target) {
    *adapted = ComPtr<IWICBitmapSource>::Share(source).detach();
  } else if (HoldsLinearLight(*target)) {
    // Linear targets hold scRGB: PQ codes are decoded, and BT.2020 light is
    // brought to BT.709's primaries rather than written as if it were.
    const bool convert = meaning.transfer == Transfer::Pq || meaning.primaries == Primaries::Bt2020;
    done.action = convert ? HdrAction::Linearised : HdrAction::Kept;
    if (convert) {
      hr = CreateLinearLightSource(source, meaning, adapted);
    } else {
      *adapted = ComPtr<IWICBitmapSource>::Share(source).detach();
    }
  } else if (meaning.transfer == Transfer::Pq && options.depth == 0 && KeepsPqCodes(container, *target)) {
    done.action = HdrAction::Kept;
    *adapted = ComPtr<IWICBitmapSource>::Share(source).detach();
  } else if (WritesPqCodes(pqContainer, *target, options)) {
    // PQ codes stay as they are; linear light becomes them.
    if (meaning.transfer == Transfer::Pq) {
      done.action = HdrAction::Kept;
      *adapted = ComPtr<IWICBitmapSource>::Share(source).detach();
    } else {
      done.action = HdrAction::EncodedAsPq;
      hr = CreatePqSource(source, meaning, adapted);
    }
  } else {
    const UINT bits = target->bitsPerChannel > 8 ? 16 : 8;
    hr = CreateToneMapper(source, meaning, options.toneMap, bits, adapted, &done.toneMap);
    done.action = done.toneMap.toneMapped ? HdrAction::ToneMapped : HdrAction::PlainEncode;
  }
  done.alphaFlattened = AlphaFlattened(source, container, negotiated);
  done.partialAlphaOpaque = !done.alphaFlattened && PartialAlphaMadeOpaque(source, container);
  FrameTiming timing;
  done.timingDropped = container != GUID_ContainerFormatGif && TimingOf(source, &timing);
  if (SUCCEEDED(hr) && report) *report = done;
  return hr;
}

}  // namespace vexmora
