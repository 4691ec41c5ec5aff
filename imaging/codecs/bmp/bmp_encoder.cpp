// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The BMP encoder: one frame, written bottom-up as its rows arrive top-down,
// each band seeked to its place, so memory stays with the band.
//
// Format references: see bmp_format.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/codec_kit/frame_encode_base.h"
#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/codecs/bmp/bmp_format.h"
#include "imaging/io/stream.h"

namespace vexmora::bmp {
namespace {

// Bytes written per seek, at least one row.
constexpr uint64_t kWriteChunk = 1u << 20;

GUID IndexedFormatFor(UINT bits) {
  if (bits <= 1) return GUID_WICPixelFormat1bppIndexed;
  if (bits <= 4) return GUID_WICPixelFormat4bppIndexed;
  return GUID_WICPixelFormat8bppIndexed;
}

std::vector<WICColor> GrayRamp(UINT levels) {
  std::vector<WICColor> ramp(levels);
  for (UINT i = 0; i < levels; ++i) {
    const WICColor v = i * 255 / (levels - 1);
    ramp[i] = 0xFF000000u | v << 16 | v << 8 | v;
  }
  return ramp;
}

int32_t PelsPerMeter(double dpi) {
  const double ppm = std::round(dpi / bmp::kMetresPerInch);
  return static_cast<int32_t>(std::min<double>(ppm, std::numeric_limits<int32_t>::max()));
}

class BmpFrameEncode final : public FrameEncodeBase {
 public:
  explicit BmpFrameEncode(IStream* stream)
      : FrameEncodeBase(std::span<const OptionSpec>{}), stream_(ComPtr<IStream>::Share(stream)) {}

 protected:
  // Indexed stays indexed (2-bit widens to 4), gray becomes indexed over a
  // gray ramp (exact for up to 8 bits, and what other readers show as gray),
  // 555 and 565 stay, everything else is 24bppBGR, or 32bppBGRA with alpha.
  GUID NegotiatePixelFormat(const GUID& requested) override {
    if (palette() == ramp_) ReplacePalette({});
    ramp_.clear();
    const PixelFormatInfo* info = FindPixelFormat(requested);
    if (!info) return GUID_WICPixelFormat24bppBGR;
    if (info->IsIndexed()) return IndexedFormatFor(info->bitsPerPixel);
    if (std::strcmp(info->channels, "K") == 0) {
      const GUID indexed = IndexedFormatFor(info->bitsPerPixel);
      ramp_ = GrayRamp(1u << FindPixelFormat(indexed)->bitsPerPixel);
      if (palette().empty()) ReplacePalette(ramp_);
      return indexed;
    }
    if (requested == GUID_WICPixelFormat16bppBGR555 || requested == GUID_WICPixelFormat16bppBGR565)
      return requested;
    return info->HasAlpha() ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  }

  // Everything but the rows is known now: headers, palette and profile are
  // written at once, and each band then goes to its own place.
  HRESULT BeginPixels() override {
    const UINT bits = formatInfo()->bitsPerPixel;
    const bool indexed = formatInfo()->IsIndexed();
    if (indexed && palette().empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    const uint32_t colors =
        indexed ? static_cast<uint32_t>(std::min<size_t>(palette().size(), 1u << bits)) : 0;
    const bool alpha = format() == GUID_WICPixelFormat32bppBGRA;
    const bool bitfields = alpha || format() == GUID_WICPixelFormat16bppBGR565;
    const IccProfile* profile = profiles().empty() ? nullptr : &profiles().front();
    // V5 carries the alpha mask and the profile; otherwise the plain header.
    const bool v5 = alpha || profile;
    const uint32_t headerSize = v5 ? bmp::kV5Header : bmp::kInfoHeader;
    const uint32_t maskBytes = bitfields && !v5 ? 12 : 0;

    rowStride_ = bmp::RowStride(width(), bits);
    const uint64_t imageSize = rowStride_ * height();
    pixelStart_ = bmp::kFileHeaderSize + headerSize + maskBytes + colors * 4;
    const uint64_t profileStart = pixelStart_ + imageSize;
    fileSize_ = profileStart + (profile ? profile->size() : 0);
    // The file and image sizes are 32-bit fields.
    if (fileSize_ > std::numeric_limits<uint32_t>::max()) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;

    std::vector<BYTE> head(static_cast<size_t>(pixelStart_), 0);
    BYTE* file = head.data();
    std::memcpy(file, bmp::kMagic, 2);
    bmp::PutLe32(file + bmp::kFileSizeField, static_cast<uint32_t>(fileSize_));
    bmp::PutLe32(file + bmp::kPixelOffsetField, static_cast<uint32_t>(pixelStart_));
    BYTE* h = file + bmp::kFileHeaderSize;
    bmp::PutLe32(h + bmp::info::kSize, headerSize);
    bmp::PutLe32(h + bmp::info::kWidth, width());
    bmp::PutLe32(h + bmp::info::kHeight, height());  // positive: bottom-up
    bmp::PutLe16(h + bmp::info::kPlanes, 1);
    bmp::PutLe16(h + bmp::info::kBitCount, static_cast<uint16_t>(bits));
    bmp::PutLe32(h + bmp::info::kCompression, bitfields ? bmp::kBitfields : bmp::kRgb);
    bmp::PutLe32(h + bmp::info::kSizeImage, static_cast<uint32_t>(imageSize));
    bmp::PutLe32(h + bmp::info::kXPelsPerMeter, static_cast<uint32_t>(PelsPerMeter(dpiX())));
    bmp::PutLe32(h + bmp::info::kYPelsPerMeter, static_cast<uint32_t>(PelsPerMeter(dpiY())));
    bmp::PutLe32(h + bmp::info::kClrUsed, colors);
    const bmp::Masks masks = alpha ? bmp::kMasksBgra : bmp::kMasks565;
    BYTE* maskAt = v5 ? h + bmp::info::kRedMask : h + headerSize;
    if (bitfields) {
      bmp::PutLe32(maskAt, masks.red);
      bmp::PutLe32(maskAt + 4, masks.green);
      bmp::PutLe32(maskAt + 8, masks.blue);
      if (v5) bmp::PutLe32(maskAt + 12, masks.alpha);
    }
    if (v5) {
      bmp::PutLe32(h + bmp::info::kCsType, profile ? bmp::kColorSpaceEmbedded : bmp::kColorSpaceSrgb);
      bmp::PutLe32(h + bmp::info::kIntent, bmp::kIntentImages);
      if (profile) {
        bmp::PutLe32(h + bmp::info::kProfileData, static_cast<uint32_t>(profileStart - bmp::kFileHeaderSize));
        bmp::PutLe32(h + bmp::info::kProfileSize, static_cast<uint32_t>(profile->size()));
      }
    }
    BYTE* entry = h + headerSize + maskBytes;
    for (uint32_t i = 0; i < colors; ++i, entry += 4) bmp::PutLe32(entry, palette()[i] & 0x00FFFFFFu);

    if (HRESULT hr = stream_->Seek(0, STREAM_SEEK_CUR, &base_); FAILED(hr)) return hr;
    if (HRESULT hr = WriteAll(stream_.get(), head.data(), head.size()); FAILED(hr)) return hr;
    if (profile) {
      if (HRESULT hr = SeekTo(stream_.get(), base_ + profileStart); FAILED(hr)) return hr;
      if (HRESULT hr = WriteAll(stream_.get(), profile->data(), profile->size()); FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Rows come top-down; a chunk of them is laid out in file order (bottom
  // row first) and written where its lowest row belongs.
  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override {
    const size_t rowBytes = RowBytes(*formatInfo(), width());
    const UINT spareBits =
        static_cast<UINT>(rowBytes * 8 - static_cast<uint64_t>(width()) * formatInfo()->bitsPerPixel);
    const UINT perChunk = static_cast<UINT>(std::clamp<uint64_t>(kWriteChunk / rowStride_, 1, lineCount));
    std::vector<BYTE> chunk;
    try {
      chunk.resize(static_cast<size_t>(rowStride_ * perChunk));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (UINT done = 0; done < lineCount;) {
      const UINT n = std::min(perChunk, lineCount - done);
      std::fill(chunk.begin(), chunk.end(), 0);
      for (UINT i = 0; i < n; ++i) {
        BYTE* to = chunk.data() + (n - 1 - i) * rowStride_;
        std::memcpy(to, rows + static_cast<size_t>(done + i) * stride, rowBytes);
        // Bits past the last sub-byte pixel are written as zero.
        if (spareBits) to[rowBytes - 1] &= static_cast<BYTE>(0xFF << spareBits);
      }
      const UINT lowestRow = height() - 1 - (rowsWritten() + done + n - 1);
      if (HRESULT hr = SeekTo(stream_.get(), base_ + pixelStart_ + lowestRow * rowStride_); FAILED(hr))
        return hr;
      if (HRESULT hr = WriteAll(stream_.get(), chunk.data(), static_cast<size_t>(n * rowStride_));
          FAILED(hr)) {
        return hr;
      }
      done += n;
    }
    return S_OK;
  }

  // Leaves the stream just past the file.
  HRESULT CommitFrame() override {
    if (HRESULT hr = SeekTo(stream_.get(), base_ + fileSize_); FAILED(hr)) return hr;
    return S_OK;
  }

 private:
  ComPtr<IStream> stream_;
  std::vector<WICColor> ramp_;  // the gray palette a gray request brought
  ULONGLONG base_ = 0;          // where the file starts in the stream
  uint64_t pixelStart_ = 0;
  uint64_t rowStride_ = 0;
  uint64_t fileSize_ = 0;
};

class BmpEncoder final : public SingleFrameEncoder {
 public:
  BmpEncoder() : SingleFrameEncoder(BmpCodec()) {}

 protected:
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (HRESULT hr = CreateOptionBag(std::span<const OptionSpec>{}, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<BmpFrameEncode>(stream_.get());
    return S_OK;
  }
};

}  // namespace

}  // namespace vexmora::bmp

namespace vexmora {

HRESULT CreateBmpEncoder(IWICBitmapEncoder** encoder) {
  if (!encoder) return E_INVALIDARG;
  return HandOut(MakeCom<bmp::BmpEncoder>(), encoder);
}

}  // namespace vexmora
