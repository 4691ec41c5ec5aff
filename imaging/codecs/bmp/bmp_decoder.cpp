// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The BMP decoder: one frame, its rows read from the stream as a rectangle
// asks for them.
//
// Format references: see bmp_format.h.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "imaging/codec_kit/frame_decode_base.h"
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/codecs/bmp/bmp_header.h"
#include "imaging/codecs/bmp/bmp_rle.h"
#include "imaging/com/out_of_memory.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/copy_rect.h"

namespace vexmora::bmp {
namespace {

// One mask's field, scaled to 8 bits.
class Field {
 public:
  explicit Field(uint32_t mask)
      : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask ? mask >> shift_ : 0) {}
  BYTE Scale(uint32_t pixel, BYTE absent) const {
    if (max_ == 0) return absent;
    const uint64_t value = (pixel & mask_) >> shift_;
    return static_cast<BYTE>((value * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_;
  int shift_;
  uint64_t max_;
};

// Bit-field words to 32bppBGRA (or BGR with an opaque padding byte).
class BitfieldUnpacker {
 public:
  BitfieldUnpacker(const bmp::Masks& m, UINT bitCount)
      : red_(m.red), green_(m.green), blue_(m.blue), alpha_(m.alpha), bytes_(bitCount / 8) {}
  void Unpack(const BYTE* words, UINT count, BYTE* bgra) const {
    for (UINT i = 0; i < count; ++i, words += bytes_, bgra += 4) {
      const uint32_t pixel = bytes_ == 2 ? bmp::ReadLe16(words) : bmp::ReadLe32(words);
      bgra[0] = blue_.Scale(pixel, 0);
      bgra[1] = green_.Scale(pixel, 0);
      bgra[2] = red_.Scale(pixel, 0);
      bgra[3] = alpha_.Scale(pixel, 0xFF);
    }
  }

 private:
  Field red_, green_, blue_, alpha_;
  UINT bytes_;
};

class BmpFrameDecode final : public FrameDecodeBase {
 public:
  BmpFrameDecode(IStream* stream, bmp::Layout layout)
      : stream_(ComPtr<IStream>::Share(stream)), layout_(std::move(layout)) {}

  // RLE data is walked once here: it is checked, its row starts are noted,
  // and it tells whether any pixel is left undefined.
  HRESULT Prepare() {
    width_ = layout_.width;
    height_ = layout_.height;
    format_ = layout_.format;
    dpiX_ = layout_.dpiX;
    dpiY_ = layout_.dpiY;
    profiles_ = layout_.profiles;
    if (IsRle()) {
      if (HRESULT hr = rle_.Index(stream_.get(), layout_); FAILED(hr)) return hr;
      // Pixels that the codes skip are meant to show what lies beneath, so
      // such images decode with those pixels transparent; images that set
      // every pixel stay indexed and keep their palette.
      if (!rle_.complete()) format_ = GUID_WICPixelFormat32bppBGRA;
    }
    if (FindPixelFormat(format_)->IsIndexed()) palette_ = layout_.palette;
    return S_OK;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    try {
      return IsRle() ? CopyRleRows(rect, stride, buffer) : CopyStoredRows(rect, stride, buffer);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  bool IsRle() const {
    return layout_.encoding == bmp::Encoding::Rle8 || layout_.encoding == bmp::Encoding::Rle4;
  }
  // File rows run bottom-up unless the height was negative; the mapping is its own inverse.
  UINT FlipRow(UINT row) const { return layout_.topDown ? row : layout_.height - 1 - row; }

  HRESULT CopyStoredRows(const WICRect& rect, UINT stride, BYTE* buffer) {
    const UINT bits = layout_.bitCount;
    const uint64_t firstByte = static_cast<uint64_t>(rect.X) * bits / 8;
    const uint64_t endByte = (static_cast<uint64_t>(rect.X + rect.Width) * bits + 7) / 8;
    // Where the rectangle starts within the first byte read, for sub-byte pixels.
    const WICRect within{static_cast<INT>(rect.X - firstByte * 8 / bits), 0, rect.Width, 1};
    const BitfieldUnpacker unpacker(layout_.masks, bits);
    std::vector<BYTE> row(static_cast<size_t>(endByte - firstByte));
    for (INT r = 0; r < rect.Height; ++r) {
      const uint64_t at =
          layout_.pixelStart + FlipRow(static_cast<UINT>(rect.Y + r)) * layout_.rowStride + firstByte;
      if (HRESULT hr = SeekTo(stream_.get(), at); FAILED(hr)) return hr;
      if (HRESULT hr = ReadExact(stream_.get(), row.data(), static_cast<ULONG>(row.size())); FAILED(hr))
        return hr;
      BYTE* out = buffer + static_cast<size_t>(r) * stride;
      if (layout_.encoding == bmp::Encoding::Bitfields) {
        unpacker.Unpack(row.data(), static_cast<UINT>(rect.Width), out);
      } else {
        CopyRectFromImage(row.data(), 0, bits, within, stride, out);
      }
    }
    return S_OK;
  }

  HRESULT CopyRleRows(const WICRect& rect, UINT stride, BYTE* buffer) {
    const UINT top = static_cast<UINT>(rect.Y);
    const UINT bottom = static_cast<UINT>(rect.Y + rect.Height - 1);
    const UINT first = std::min(FlipRow(top), FlipRow(bottom));
    const UINT last = std::max(FlipRow(top), FlipRow(bottom));
    const UINT x = static_cast<UINT>(rect.X);
    const UINT count = static_cast<UINT>(rect.Width);
    const std::vector<WICColor>& colors = layout_.palette;
    return rle_.DecodeRows(stream_.get(), first, last, [&](UINT fileRow, const uint16_t* pixels) {
      BYTE* out = buffer + static_cast<size_t>(FlipRow(fileRow) - top) * stride;
      const uint16_t* in = pixels + x;
      if (format_ == GUID_WICPixelFormat8bppIndexed) {
        for (UINT i = 0; i < count; ++i) out[i] = static_cast<BYTE>(in[i]);
      } else if (format_ == GUID_WICPixelFormat4bppIndexed) {
        for (UINT i = 0; i < count; i += 2) {
          const BYTE low = i + 1 < count ? static_cast<BYTE>(in[i + 1]) : 0;
          out[i / 2] = static_cast<BYTE>(in[i] << 4 | low);
        }
      } else {
        // Undefined pixels are transparent; indices past the palette, black.
        for (UINT i = 0; i < count; ++i) {
          const WICColor color = in[i] == bmp::kUndefinedPixel ? 0u
                                 : in[i] < colors.size()       ? colors[in[i]]
                                                               : 0xFF000000u;
          bmp::PutLe32(out + 4 * i, color);
        }
      }
    });
  }

  ComPtr<IStream> stream_;
  bmp::Layout layout_;
  bmp::RleImage rle_;
};

class BmpDecoder final : public DecoderBase {
 public:
  BmpDecoder() : DecoderBase(GUID_ContainerFormatBmp) {}

  HRESULT Initialize(IStream* stream, WICDecodeOptions) override {
    return OrOutOfMemory([&] { return Open(stream); });
  }

  HRESULT GetFrameCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = frame_ ? 1 : 0;
    return frame_ ? S_OK : WINCODEC_ERR_NOTINITIALIZED;
  }

  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    if (!frame_) return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    return HandOut(ComPtr<IWICBitmapFrameDecode>(frame_), frame);
  }

 private:
  HRESULT Open(IStream* stream) {
    if (!stream) return E_INVALIDARG;
    if (frame_) return WINCODEC_ERR_WRONGSTATE;
    bmp::Layout layout;
    if (HRESULT hr = bmp::ReadLayout(stream, &layout); FAILED(hr)) return hr;
    ComPtr<BmpFrameDecode> frame = MakeCom<BmpFrameDecode>(stream, std::move(layout));
    if (!frame) return E_OUTOFMEMORY;
    if (HRESULT hr = frame->Prepare(); FAILED(hr)) return hr;
    frame_ = std::move(frame);
    return S_OK;
  }

  ComPtr<BmpFrameDecode> frame_;
};

}  // namespace

}  // namespace vexmora::bmp

namespace vexmora {

HRESULT CreateBmpDecoder(IWICBitmapDecoder** decoder) {
  if (!decoder) return E_INVALIDARG;
  return HandOut(MakeCom<bmp::BmpDecoder>(), decoder);
}

bool LooksLikeBmp(const BYTE* head, size_t size) {
  return head && size >= 2 && std::memcmp(head, bmp::kMagic, 2) == 0;
}

}  // namespace vexmora
