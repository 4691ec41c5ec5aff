// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/frame_encode_base.h"

#include <algorithm>
#include <cmath>

#include "imaging/com/out_of_memory.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/palette.h"

namespace vexmora {
namespace {

// Takes a frame's description and pixels in either of two ways, checks their order, and passes
// rows on to hooks the concrete codec supplies. A frame is initialised once, described, filled and
// committed; the first successful BeginPixels freezes size, resolution and pixel format.
// WriteSource fills in what is still undescribed, converts if needed and feeds bands through
// WritePixels, so both routes share one row count, which Commit compares with the height. The
// container encoder below follows the same pattern with its stream: set once, frames made from it,
// then committed once.
bool IsResolution(double dpi) { return std::isfinite(dpi) && dpi > 0; }

// Keeps one band's buffer within what a CopyPixels call can describe.
UINT BandRows(UINT wanted, UINT stride) {
  // The quotient is how many rows fit in 1 GiB: a stride of 64 MiB allows 16 rows even if 64 are
  // wanted, while a stride of 16000 bytes gets its full 64. A stride above 1 GiB gives 0, which
  // the clamp raises to one row so the copy loop still advances.
  return std::clamp<UINT>((1u << 30) / std::max<UINT>(stride, 1), 1, std::max<UINT>(wanted, 1));
}

}  // namespace

HRESULT FrameEncodeBase::CheckOpen() const {
  if (state_ == State::Created) return WINCODEC_ERR_NOTINITIALIZED;
  if (state_ == State::Committed) return WINCODEC_ERR_WRONGSTATE;
  return S_OK;
}

HRESULT FrameEncodeBase::Initialize(IPropertyBag2* encoderOptions) {
  if (state_ != State::Created) return WINCODEC_ERR_WRONGSTATE;
  options_ = EncoderOptions(optionSpecs_, encoderOptions);
  state_ = State::Initialized;
  return S_OK;
}

HRESULT FrameEncodeBase::SetSize(UINT width, UINT height) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (state_ == State::Writing) return WINCODEC_ERR_WRONGSTATE;
  if (HRESULT hr = CheckImageSize(width, height); FAILED(hr)) return hr;
  width_ = width;
  height_ = height;
  return S_OK;
}

HRESULT FrameEncodeBase::SetResolution(double dpiX, double dpiY) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (state_ == State::Writing) return WINCODEC_ERR_WRONGSTATE;
  if (!IsResolution(dpiX) || !IsResolution(dpiY)) return E_INVALIDARG;
  dpiX_ = dpiX;
  dpiY_ = dpiY;
  return S_OK;
}

HRESULT FrameEncodeBase::SetPixelFormat(WICPixelFormatGUID* format) {
  if (!format) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (state_ == State::Writing) return WINCODEC_ERR_WRONGSTATE;
  const GUID negotiated = NegotiatePixelFormat(*format);
  const PixelFormatInfo* info = FindPixelFormat(negotiated);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  *format = negotiated;
  format_ = negotiated;
  formatInfo_ = info;
  return S_OK;
}

HRESULT FrameEncodeBase::SetColorContexts(UINT count, IWICColorContext** contexts) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (count && !contexts) return E_INVALIDARG;
  profiles_ = ProfilesOf(count, contexts);
  return S_OK;
}

HRESULT FrameEncodeBase::SetPalette(IWICPalette* palette) {
  if (!palette) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  // Colours go to a local first: a palette that yields none does not wipe out the one already set.
  std::vector<WICColor> colors = PaletteColors(palette);
  if (colors.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  palette_ = std::move(colors);
  return S_OK;
}

HRESULT FrameEncodeBase::QueryInterface(REFIID iid, void** object) {
  if (object && iid == IMetadataBlockSink::kIid && MetadataKindsHeld()) {
    *object = static_cast<IMetadataBlockSink*>(this);
    AddRef();
    return S_OK;
  }
  return ComObject::QueryInterface(iid, object);
}

HRESULT FrameEncodeBase::SetMetadataBlock(MetadataBlockKind kind, const BYTE* block, UINT size) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (state_ == State::Writing) return WINCODEC_ERR_WRONGSTATE;
  if (!block || size == 0) return E_INVALIDARG;
  if (kind > 31 || !(MetadataKindsHeld() & (1u << kind))) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  return StoreMetadataBlock(&metadata_, kind, std::span<const BYTE>(block, size));
}

HRESULT FrameEncodeBase::SetThumbnail(IWICBitmapSource* thumbnail) {
  if (!thumbnail) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (!SupportsThumbnail()) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  thumbnail_ = ComPtr<IWICBitmapSource>::Share(thumbnail);
  return S_OK;
}

HRESULT FrameEncodeBase::WritePixels(UINT lineCount, UINT stride, UINT bufferSize, const BYTE* pixels) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (height_ == 0 || !formatInfo_) return WINCODEC_ERR_WRONGSTATE;
  if (lineCount > height_ - rowsWritten_) return WINCODEC_ERR_CODECTOOMANYSCANLINES;
  if (lineCount == 0) return S_OK;
  if (!pixels) return E_INVALIDARG;
  const UINT rowBytes = RowBytes(*formatInfo_, width_);
  if (stride < rowBytes) return E_INVALIDARG;
  if (bufferSize < static_cast<uint64_t>(stride) * (lineCount - 1) + rowBytes) return E_INVALIDARG;
  if (state_ == State::Initialized) {
    if (HRESULT hr = OrOutOfMemory([this] { return BeginPixels(); }); FAILED(hr)) return hr;
    state_ = State::Writing;
  }
  if (HRESULT hr = OrOutOfMemory([&] { return WriteRows(pixels, lineCount, stride); }); FAILED(hr)) return hr;
  rowsWritten_ += lineCount;
  return S_OK;
}

// An indexed target without a palette of its own takes the source's, or
// one computed from the source's pixels.
HRESULT FrameEncodeBase::ChoosePalette(IWICBitmapSource* source, const GUID& sourceFormat) {
  ComPtr<IWICPalette> palette;
  if (HRESULT hr = CreatePalette(palette.put()); FAILED(hr)) return hr;
  const PixelFormatInfo* sourceInfo = FindPixelFormat(sourceFormat);
  HRESULT hr = E_FAIL;
  if (sourceInfo && sourceInfo->IsIndexed()) {
    hr = source->CopyPalette(palette.get());
  } else {
    // The palette is sized to the target's indices: 4 bits per pixel asks for 16 colours, 8 bits
    // for 256. FALSE asks for no transparent entry.
    hr = palette->InitializeFromBitmap(source, 1u << std::min<UINT>(formatInfo_->bitsPerPixel, 8), FALSE);
  }
  if (FAILED(hr)) return hr;
  palette_ = PaletteColors(palette.get());
  return palette_.empty() ? WINCODEC_ERR_PALETTEUNAVAILABLE : S_OK;
}

HRESULT FrameEncodeBase::WriteSource(IWICBitmapSource* source, WICRect* rect) {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (!source) return E_INVALIDARG;
  UINT sourceWidth = 0, sourceHeight = 0;
  GUID sourceFormat{};
  if (HRESULT hr = source->GetSize(&sourceWidth, &sourceHeight); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetPixelFormat(&sourceFormat); FAILED(hr)) return hr;
  const WICRect area =
      rect ? *rect : WICRect{0, 0, static_cast<INT>(sourceWidth), static_cast<INT>(sourceHeight)};
  if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 ||
      static_cast<int64_t>(area.X) + area.Width > sourceWidth ||
      static_cast<int64_t>(area.Y) + area.Height > sourceHeight) {
    return E_INVALIDARG;
  }
  if (height_ == 0) {
    if (HRESULT hr = SetSize(static_cast<UINT>(area.Width), static_cast<UINT>(area.Height)); FAILED(hr))
      return hr;
  }
  if (static_cast<UINT>(area.Width) != width_) return WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS;
  if (static_cast<UINT>(area.Height) > height_ - rowsWritten_) return WINCODEC_ERR_CODECTOOMANYSCANLINES;
  if (!formatInfo_) {
    GUID format = sourceFormat;
    if (HRESULT hr = SetPixelFormat(&format); FAILED(hr)) return hr;
  }
  if (formatInfo_->IsIndexed() && palette_.empty()) {
    if (HRESULT hr = ChoosePalette(source, sourceFormat); FAILED(hr)) return hr;
  }

  ComPtr<IWICBitmapSource> pixels = ComPtr<IWICBitmapSource>::Share(source);
  if (sourceFormat != format_) {
    ComPtr<IWICFormatConverter> converter;
    if (HRESULT hr = CreateFormatConverter(converter.put()); FAILED(hr)) return hr;
    ComPtr<IWICPalette> palette;
    if (formatInfo_->IsIndexed()) {
      if (HRESULT hr = CreatePalette(palette.put()); FAILED(hr)) return hr;
      if (HRESULT hr = palette->InitializeCustom(palette_.data(), static_cast<UINT>(palette_.size()));
          FAILED(hr)) {
        return hr;
      }
    }
    if (HRESULT hr = converter->Initialize(source, format_, WICBitmapDitherTypeNone, palette.get(), 0.0,
                                           WICBitmapPaletteTypeCustom);
        FAILED(hr)) {
      return hr;
    }
    pixels = std::move(converter);
  }

  if (state_ == State::Initialized && static_cast<UINT>(area.Height) == height_) {
    if (HRESULT hr = OrOutOfMemory([&] { return LookAhead(pixels.get(), area); }); FAILED(hr)) return hr;
  }

  // Bands of rows keep memory proportional to the width, not the height.
  const UINT stride = RowBytes(*formatInfo_, width_);
  if (stride == 0) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  const UINT bandRows = BandRows(BandHeight(), stride);
  std::vector<BYTE> band;
  try {
    band.resize(static_cast<size_t>(stride) * std::min<UINT>(bandRows, static_cast<UINT>(area.Height)));
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  for (INT done = 0; done < area.Height;) {
    const INT rows = std::min<INT>(static_cast<INT>(bandRows), area.Height - done);
    const WICRect part{area.X, area.Y + done, area.Width, rows};
    const UINT size = stride * static_cast<UINT>(rows);
    if (HRESULT hr = pixels->CopyPixels(&part, stride, size, band.data()); FAILED(hr)) return hr;
    if (HRESULT hr = WritePixels(static_cast<UINT>(rows), stride, size, band.data()); FAILED(hr)) return hr;
    done += rows;
  }
  return S_OK;
}

HRESULT FrameEncodeBase::Commit() {
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  if (height_ == 0 || rowsWritten_ != height_) return WINCODEC_ERR_WRONGSTATE;
  if (HRESULT hr = OrOutOfMemory([this] { return CommitFrame(); }); FAILED(hr)) return hr;
  state_ = State::Committed;
  return S_OK;
}

}  // namespace vexmora
