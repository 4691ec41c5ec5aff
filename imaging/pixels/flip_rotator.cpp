// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/flip_rotator.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/com/orientation.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/source_base.h"

namespace vexmora {
namespace {

// Presents another source's pixels turned by quarter turns and mirrored, working them out when a
// rectangle is asked for. Initialize records the source, the transform and the shown size, and
// must succeed before pixels, palette or colour meaning can be had. CopyRect then takes one of two
// paths: rows that keep their order are fetched from the source on each call, while other
// transforms load the stored image once and look up each shown pixel through StoredPosition. That
// held image is shared by later calls, and a mutex guards its loading.
constexpr uint8_t kKnownBits = 3 | WICBitmapTransformFlipHorizontal | WICBitmapTransformFlipVertical;

// Pixels of 1, 2 or 4 bits sit most significant first, as in every format.
UINT ReadBits(const BYTE* row, UINT x, UINT bits) {
  const UINT bit = x * bits;
  // With 2-bit pixels and x = 5, the pixel starts at bit 10, which is byte 1 with a shift of 8 - 2
  // - 2 = 4.
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void WriteBits(BYTE* row, UINT x, UINT bits, UINT value) {
  const UINT bit = x * bits;
  const UINT shift = 8 - bits - bit % 8;
  const UINT mask = ((1u << bits) - 1) << shift;
  // Only the masked bits change, so neighbours already written to the same byte survive, as do the
  // unused bits at the end of a row.
  row[bit / 8] = static_cast<BYTE>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

void CopyOnePixel(const BYTE* from, UINT fromX, BYTE* to, UINT toX, UINT bits) {
  // From 8 bits up a pixel is whole bytes; Initialize refuses wider formats that are not, so the
  // divisions by 8 are exact.
  if (bits >= 8) {
    std::memcpy(to + size_t{toX} * (bits / 8), from + size_t{fromX} * (bits / 8), bits / 8);
  } else {
    WriteBits(to, toX, bits, ReadBits(from, fromX, bits));
  }
}

class FlipRotator final : public SourceBase<IWICBitmapFlipRotator, IWICBitmapSource>,
                          public IColorMeaningSource {
 public:
  // IColorMeaningSource is answered here, with a cast to that base because its pointer differs
  // from the object's other interfaces; the rest, a null object included, goes to SourceBase.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IColorMeaningSource::kIid) {
      *object = static_cast<IColorMeaningSource*>(this);
      AddRef();
      return S_OK;
    }
    return SourceBase::QueryInterface(iid, object);
  }
  // AddRef and Release override the functions of both bases, so references taken through either
  // interface share one count.
  ULONG AddRef() override { return SourceBase::AddRef(); }
  ULONG Release() override { return SourceBase::Release(); }
  // What the source's pixels mean: turning them changes nothing of it.
  HRESULT GetColorMeaning(ColorMeaning* meaning) override {
    if (!meaning) return E_INVALIDARG;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    return ColorMeaningOfSource(source_.get(), meaning);
  }

  // source_ doubles as the sign that the object is initialised. It is set last, so a call that
  // fails leaves the object uninitialised and Initialize may be tried again; after a success a
  // second call is refused.
  HRESULT Initialize(IWICBitmapSource* source, WICBitmapTransformOptions options) override {
    if (!source || (options & ~kKnownBits) != 0) return E_INVALIDARG;
    if (source_) return WINCODEC_ERR_WRONGSTATE;
    UINT width = 0, height = 0;
    if (HRESULT hr = source->GetSize(&width, &height); FAILED(hr)) return hr;
    if (HRESULT hr = source->GetPixelFormat(&format_); FAILED(hr)) return hr;
    info_ = FindPixelFormat(format_);
    if (!info_) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // CopyOnePixel handles pixels inside one byte or made of whole bytes, so a width such as 10
    // bits cannot be moved.
    if (info_->bitsPerPixel % 8 != 0 && info_->bitsPerPixel > 8) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    double dpiX = 96.0, dpiY = 96.0;
    if (HRESULT hr = source->GetResolution(&dpiX, &dpiY); FAILED(hr)) return hr;
    transform_ = options;
    storedWidth_ = width;
    storedHeight_ = height;
    // When the axes swap, a 400 x 300 source is shown as 300 x 400, and the two resolutions change
    // places with the sides they describe.
    const bool swap = SwapsAxes(options);
    width_ = swap ? height : width;
    height_ = swap ? width : height;
    dpiX_ = swap ? dpiY : dpiX;
    dpiY_ = swap ? dpiX : dpiY;
    source_ = ComPtr<IWICBitmapSource>::Share(source);
    return S_OK;
  }

  HRESULT CopyPalette(IWICPalette* palette) override {
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    // Pixels are moved but their values stay the same, so palette indices still refer to the
    // source's own palette.
    return source_->CopyPalette(palette);
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    const UINT bits = info_->bitsPerPixel;
    // A vertical flip alone also takes the path below, since it reverses the rows.
    if (StreamsRows()) return CopyMirroredRows(rect, stride, buffer);
    if (HRESULT hr = HoldWhole(); FAILED(hr)) return hr;
    for (INT row = 0; row < rect.Height; ++row) {
      BYTE* out = buffer + size_t(row) * stride;
      for (INT column = 0; column < rect.Width; ++column) {
        UINT x = 0, y = 0;
        // The lookup uses the position in the whole shown picture, while the output column counts
        // from the rectangle's left edge, so each output row starts at its first bit.
        StoredPosition(transform_, storedWidth_, storedHeight_, static_cast<UINT>(rect.X + column),
                       static_cast<UINT>(rect.Y + row), &x, &y);
        CopyOnePixel(&whole_[size_t{y} * wholeStride_], x, out, static_cast<UINT>(column), bits);
      }
    }
    return S_OK;
  }

 private:
  // Rows keep their order: none or a mirror only.
  bool StreamsRows() const { return (transform_ & ~WICBitmapTransformFlipHorizontal) == 0; }

  // Each shown row is its stored row, read as the stored columns the
  // rectangle covers and mirrored when asked.
  HRESULT CopyMirroredRows(const WICRect& rect, UINT stride, BYTE* buffer) {
    const bool mirror = (transform_ & WICBitmapTransformFlipHorizontal) != 0;
    // The rectangle is in shown coordinates. In a mirrored row of 100 pixels, X = 10 and Width =
    // 30 give stored X = 60: shown column 10 is stored column 89, and column 39 is 60.
    const WICRect stored{mirror ? static_cast<INT>(storedWidth_) - rect.X - rect.Width : rect.X, rect.Y,
                         rect.Width, rect.Height};
    const UINT bits = info_->bitsPerPixel;
    // Without a mirror the source writes straight into the caller's buffer, and no band is needed.
    if (!mirror) return source_->CopyPixels(&stored, stride, BufferSize(rect, stride), buffer);
    const UINT rowBytes = RowBytes(*info_, static_cast<UINT>(rect.Width));
    std::vector<BYTE> band(size_t{rowBytes} * static_cast<size_t>(rect.Height));
    if (HRESULT hr = source_->CopyPixels(&stored, rowBytes, static_cast<UINT>(band.size()), band.data());
        FAILED(hr))
      return hr;
    for (INT row = 0; row < rect.Height; ++row) {
      const BYTE* in = &band[size_t(row) * rowBytes];
      BYTE* out = buffer + size_t(row) * stride;
      for (UINT x = 0; x < static_cast<UINT>(rect.Width); ++x)
        CopyOnePixel(in, static_cast<UINT>(rect.Width) - 1 - x, out, x, bits);
    }
    return S_OK;
  }

  UINT BufferSize(const WICRect& rect, UINT stride) const {
    // The last row counts only its own bytes: stride 128, 3 rows and 100 bytes a row give 2 * 128
    // + 100 = 356. The height must be at least 1.
    return static_cast<UINT>(uint64_t{stride} * (rect.Height - 1) +
                             RowBytes(*info_, static_cast<UINT>(rect.Width)));
  }

  // The whole stored image, read once from the top in bands.
  HRESULT HoldWhole() {
    // The lock is held for the whole read, so calls arriving together wait for one load. Once
    // wholeRead_ is set the pixels no longer change, and CopyRect reads them without the lock.
    std::lock_guard<std::mutex> lock(wholeMutex_);
    if (wholeRead_) return S_OK;
    wholeStride_ = RowBytes(*info_, storedWidth_);
    // A zero stride would pass the memory check below and leave whole_ empty, with nothing for
    // CopyRect to index.
    if (wholeStride_ == 0) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    if (HRESULT hr = CheckImageMemory(wholeStride_, storedHeight_); FAILED(hr)) return hr;
    whole_.resize(size_t{wholeStride_} * storedHeight_);
    constexpr UINT kBandRows = 64;
    for (UINT y = 0; y < storedHeight_; y += kBandRows) {
      // The last band takes what is left: 150 rows are read as 64, 64 and 22.
      const UINT rows = std::min(kBandRows, storedHeight_ - y);
      const WICRect band{0, static_cast<INT>(y), static_cast<INT>(storedWidth_), static_cast<INT>(rows)};
      if (HRESULT hr = source_->CopyPixels(&band, wholeStride_, wholeStride_ * rows,
                                           &whole_[size_t{y} * wholeStride_]);
          FAILED(hr)) {
        // wholeRead_ is still false here, so the next call starts again from the top.
        whole_.clear();
        return hr;
      }
    }
    wholeRead_ = true;
    return S_OK;
  }

  ComPtr<IWICBitmapSource> source_;
  const PixelFormatInfo* info_ = nullptr;
  WICBitmapTransformOptions transform_ = WICBitmapTransformRotate0;
  UINT storedWidth_ = 0;
  UINT storedHeight_ = 0;
  std::mutex wholeMutex_;
  bool wholeRead_ = false;
  UINT wholeStride_ = 0;
  std::vector<BYTE> whole_;
};

}  // namespace

void StoredPosition(WICBitmapTransformOptions transform, UINT width, UINT height, UINT x, UINT y,
                    UINT* storedX, UINT* storedY) {
  const bool swap = SwapsAxes(transform);
  // The flips apply to the picture after its turn, so they are undone against the shown size, not
  // the stored one.
  const UINT shownWidth = swap ? height : width;
  const UINT shownHeight = swap ? width : height;
  // Undo the flips, then the clockwise turn.
  if (transform & WICBitmapTransformFlipHorizontal) x = shownWidth - 1 - x;
  if (transform & WICBitmapTransformFlipVertical) y = shownHeight - 1 - y;
  switch (transform & 3) {
    // For a 4 x 3 source turned once, shown (0, 0) comes from stored (0, 2): the bottom left
    // corner moves to the top left.
    case 1:
      *storedX = y;
      *storedY = height - 1 - x;
      break;
    case 2:
      *storedX = width - 1 - x;
      *storedY = height - 1 - y;
      break;
    // Three turns bring the top right corner to the top left: in a 4 x 3 source, shown (0, 0) is
    // stored (3, 0).
    case 3:
      *storedX = width - 1 - y;
      *storedY = x;
      break;
    default:
      *storedX = x;
      *storedY = y;
  }
}

HRESULT CreateFlipRotator(IWICBitmapFlipRotator** flipRotator) {
  if (!flipRotator) return E_POINTER;
  return HandOut(MakeCom<FlipRotator>(), flipRotator);
}

}  // namespace vexmora
