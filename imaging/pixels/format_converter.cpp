// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/format_converter.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/com/com_object.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"
#include "imaging/pixels/row_converter.h"

namespace vexmora {
namespace {

// A band of source rows: at most this many rows, and about this many bytes,
// so memory grows with the width and never with the height.
constexpr UINT kBandRows = 64;
// Divided by the size of a source row to get the rows per band; a single row larger than this is
// still read whole.
constexpr UINT kBandBytes = 4u << 20;

// Presents another source in a different pixel format. It is initialised once, and apart from
// CanConvert the other methods fail until then. No converted pixels are kept: each CopyPixels
// reads the source again.
class FormatConverter final : public ComObject<IWICFormatConverter, IWICBitmapSource> {
 public:
  HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat, WICBitmapDitherType,
                     IWICPalette* palette, double alphaThresholdPercent, WICBitmapPaletteType) override {
    if (!source) return E_INVALIDARG;
    if (source_) return WINCODEC_ERR_WRONGSTATE;
    WICPixelFormatGUID sourceFormat;
    if (HRESULT hr = source->GetPixelFormat(&sourceFormat); FAILED(hr)) return hr;
    // The entries are compared by address below, which relies on a format having a single entry in
    // the table.
    const PixelFormatInfo* from = FindPixelFormat(sourceFormat);
    const PixelFormatInfo* to = FindPixelFormat(destinationFormat);
    if (!from || !to || !CanConvertPixelFormat(sourceFormat, destinationFormat)) {
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    std::unique_ptr<RowConverter> rows;
    // The same format copies straight through, unless an indexed image is
    // to be mapped onto another palette.
    if (from != to || (to->IsIndexed() && palette)) {
      std::vector<WICColor> sourceColors;
      if (from->IsIndexed()) {
        // An indexed source cannot be converted without its colours, so failing to get them fails
        // Initialize. They are read once here; palette changes made later in the source do not
        // reach the converter.
        ComPtr<IWICPalette> sourcePalette;
        if (HRESULT hr = CreatePalette(sourcePalette.put()); FAILED(hr)) return hr;
        if (HRESULT hr = source->CopyPalette(sourcePalette.get()); FAILED(hr)) return hr;
        sourceColors = PaletteColors(sourcePalette.get());
      }
      const std::vector<WICColor> targetColors =
          to->IsIndexed() ? PaletteColors(palette) : std::vector<WICColor>{};
      if (HRESULT hr =
              RowConverter::Create(*from, *to, sourceColors, targetColors, alphaThresholdPercent, &rows);
          FAILED(hr)) {
        return hr;
      }
    }
    // Everything that can fail comes before this line. A failed Initialize therefore leaves
    // source_ empty, and the converter can be initialised again.
    source_ = ComPtr<IWICBitmapSource>::Share(source);
    if (to->IsIndexed()) palette_ = ComPtr<IWICPalette>::Share(palette);
    from_ = from;
    to_ = to;
    rows_ = std::move(rows);
    return S_OK;
  }

  HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                     BOOL* canConvert) override {
    if (!canConvert) return E_INVALIDARG;
    *canConvert = CanConvertPixelFormat(sourceFormat, destinationFormat) ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT GetSize(UINT* width, UINT* height) override {
    if (!width || !height) return E_INVALIDARG;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    return source_->GetSize(width, height);
  }

  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
    if (!format) return E_INVALIDARG;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    *format = to_->guid;
    return S_OK;
  }

  HRESULT GetResolution(double* dpiX, double* dpiY) override {
    if (!dpiX || !dpiY) return E_INVALIDARG;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    return source_->GetResolution(dpiX, dpiY);
  }

  HRESULT CopyPalette(IWICPalette* palette) override {
    if (!palette) return E_INVALIDARG;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    // For an indexed target given a palette, the indices refer to that palette and not to the
    // source's, so its colours are the ones to report.
    if (palette_) return palette->InitializeFromPalette(palette_.get());
    return source_->CopyPalette(palette);
  }

  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    UINT width = 0, height = 0;
    if (HRESULT hr = source_->GetSize(&width, &height); FAILED(hr)) return hr;
    WICRect r;
    // Checked at the target's bits per pixel, since stride and buffer describe converted rows; the
    // source's row size is worked out in ConvertBands.
    if (HRESULT hr = CheckCopyRect(rect, width, height, to_->bitsPerPixel, stride, bufferSize, buffer, &r);
        FAILED(hr)) {
      return hr;
    }
    // An empty rectangle must stop here: its buffer may be null, and a height of 0 would give the
    // clamp in ConvertBands an upper bound below its lower one.
    if (r.Width == 0 || r.Height == 0) return S_OK;
    // With equal formats the source writes straight into the caller's buffer, using the resolved
    // rectangle.
    if (!rows_) return source_->CopyPixels(&r, stride, bufferSize, buffer);
    return ConvertBands(r, stride, buffer);
  }

 private:
  HRESULT ConvertBands(const WICRect& r, UINT stride, BYTE* buffer) {
    const UINT width = static_cast<UINT>(r.Width);
    const UINT height = static_cast<UINT>(r.Height);
    const UINT sourceRowBytes = RowBytes(*from_, width);
    // Also protects the division on the next line.
    if (sourceRowBytes == 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
    // A row of 4000 bytes would allow 1048 rows and is held to 64; one of 800000 bytes gives 5;
    // one above 4 MiB divides to 0 and is raised to 1.
    const UINT bandRows = std::clamp(kBandBytes / sourceRowBytes, 1u, std::min(kBandRows, height));
    std::vector<BYTE> band;
    RowConverter::Scratch scratch;
    try {
      band.resize(static_cast<size_t>(sourceRowBytes) * bandRows);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Must precede the first Convert. The scratch space is sized for this width, reused for all
    // rows and local to the call, so it is not shared through the object.
    if (HRESULT hr = rows_->Prepare(width, &scratch); FAILED(hr)) return hr;
    for (UINT y = 0; y < height; y += bandRows) {
      // The last band may be shorter: a height of 150 with 64 rows per band is read as 64, 64 and
      // 22.
      const UINT rows = std::min(bandRows, height - y);
      // The band holds just the requested columns, so its rows start at r.X and Convert needs no
      // horizontal offset, even for sub-byte pixels.
      const WICRect part{r.X, r.Y + static_cast<INT>(y), r.Width, static_cast<INT>(rows)};
      // Band rows are packed without padding. If a later band fails, the rows already converted
      // remain in the caller's buffer.
      if (HRESULT hr = source_->CopyPixels(&part, sourceRowBytes, sourceRowBytes * rows, band.data());
          FAILED(hr)) {
        return hr;
      }
      for (UINT i = 0; i < rows; ++i) {
        // The source row is counted from the start of the band, the target row from the start of
        // the rectangle.
        rows_->Convert(band.data() + static_cast<size_t>(i) * sourceRowBytes,
                       buffer + static_cast<size_t>(y + i) * stride, width, scratch);
      }
    }
    return S_OK;
  }

  ComPtr<IWICBitmapSource> source_;
  ComPtr<IWICPalette> palette_;  // an indexed target's
  const PixelFormatInfo* from_ = nullptr;
  const PixelFormatInfo* to_ = nullptr;
  std::unique_ptr<RowConverter> rows_;  // empty: the formats are the same
};

}  // namespace

HRESULT CreateFormatConverter(IWICFormatConverter** converter) {
  if (!converter) return E_POINTER;
  return HandOut(MakeCom<FormatConverter>(), converter);
}

// True for any two formats in the table. Palettes are not considered, so Initialize can still fail
// for a pair accepted here.
bool CanConvertPixelFormat(REFWICPixelFormatGUID from, REFWICPixelFormatGUID to) {
  return FindPixelFormat(from) && FindPixelFormat(to);
}

}  // namespace vexmora
