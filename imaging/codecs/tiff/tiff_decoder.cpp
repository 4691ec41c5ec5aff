// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The TIFF decoder: every directory of the main chain is a frame, except
// reduced-resolution copies (NewSubfileType bit 0); SubIFDs are not followed.
//
// References: TIFF Revision 6.0, sections 2 (IFD chain), 8 (NewSubfileType,
// XResolution, YResolution, ResolutionUnit, ColorMap); Adobe TIFF Technical
// Note 1 (SubIFDs); ICC.1:2010 Annex B.4 (ICC profile tag 34675 in TIFF).

#include <tiffio.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codec_kit/frame_decode_base.h"
#include "imaging/codecs/tiff/tiff_block_reader.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/codecs/tiff/tiff_common.h"
#include "imaging/codecs/tiff/tiff_frame_layout.h"
#include "imaging/codecs/tiff/tiff_messages.h"
#include "imaging/codecs/tiff/tiff_rgba_reader.h"
#include "imaging/codecs/tiff/tiff_samples.h"
#include "imaging/com/out_of_memory.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/limits.h"

namespace vexmora::tiff {
namespace {

// The open file the decoder and its frames share; libtiff has one current
// directory, so one reader at a time selects its own.
struct TiffSource {
  ComPtr<IStream> stream;
  std::unique_ptr<TiffHandle> handle;
  std::mutex mutex;
  // Unknown after the frame count was taken: the read that ended the chain
  // may have left a half-read directory behind.
  std::optional<uint64_t> current;

  // Reads the directory at offset itself: libtiff's own selection by number
  // walks the chain from its first directory, which makes reading every
  // page of a long file quadratic.
  HRESULT Select(uint64_t offset) {
    if (current == offset) return S_OK;
    current.reset();
    if (!TIFFSetSubDirectory(handle->tif(), offset)) return handle->Failure(WINCODEC_ERR_BADIMAGE);
    current = offset;
    return S_OK;
  }
};

bool IsResolution(float value) { return std::isfinite(value) && value > 0; }

class TiffFrameDecode final : public FrameDecodeBase {
 public:
  TiffFrameDecode(std::shared_ptr<TiffSource> source, uint64_t directory)
      : source_(std::move(source)), directory_(directory) {}

  // Reads the selected directory's description; the source is locked.
  HRESULT Load() {
    return OrOutOfMemory([this] { return LoadTags(); });
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    std::lock_guard lock(source_->mutex);
    if (HRESULT hr = source_->Select(directory_); FAILED(hr)) return hr;
    PrepareTiffDirectory(source_->handle->tif(), layout_);
    for (INT line = 0; line < rect.Height; ++line) {
      const uint32_t y = static_cast<uint32_t>(rect.Y + line);
      BYTE* out = buffer + size_t{stride} * static_cast<size_t>(line);
      const HRESULT hr =
          layout_.road == TiffRoad::Rgba ? CopyRgbaRow(y, rect, out) : CopyStoredRow(y, rect, out);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

 private:
  HRESULT LoadTags() {
    TIFF* tif = source_->handle->tif();
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
      return WINCODEC_ERR_BADHEADER;
    }
    if (HRESULT hr = CheckImageSize(width, height); FAILED(hr)) return hr;
    std::string why;
    if (HRESULT hr = DescribeTiffFrame(tif, &layout_, &why); FAILED(hr)) {
      source_->handle->Note(why);
      return hr;
    }
    const HRESULT opened =
        layout_.road == TiffRoad::Rgba
            ? rgba_.Open(tif, width, height)
            : blocks_.Open(tif, width, height, layout_.samplesPerPixel, layout_.bitsPerSample);
    if (FAILED(opened)) return opened;
    width_ = width;
    height_ = height;
    format_ = layout_.format;
    ReadResolution(tif);
    // Pixels are handed over as stored; a value TIFF does not define is shown as stored.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && IsOrientation(orientation))
      orientation_ = orientation;
    if (HRESULT hr = ReadPalette(tif); FAILED(hr)) return hr;
    uint32_t profileSize = 0;
    const uint8_t* profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile && profileSize > 0) {
      profiles_.emplace_back(profile, profile + profileSize);
    }
    ReadMetadata(tif);
    return S_OK;
  }

  // Read from the directory's own bytes, so that every tag keeps its type;
  // a malformed block costs only itself. BigTIFF's wider entries are not read.
  void ReadMetadata(TIFF* tif) {
    metadata_.emplace();
    ByteSource bytes;
    TiffMetadata found;
    if (TIFFIsBigTIFF(tif) || FAILED(StreamByteSource(source_->stream.get(), &bytes)) ||
        FAILED(ReadTiffMetadata(bytes, !TIFFIsBigEndian(tif), directory_, &found))) {
      return;
    }
    metadata_->exif = std::move(found.tree);
    metadata_->AddXmp(found.xmp);
    metadata_->AddIptc(found.iptc);
  }

  // No unit means the values are reported as they stand; none at all keeps 96.
  void ReadResolution(TIFF* tif) {
    float x = 0, y = 0;
    const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && IsResolution(x);
    const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && IsResolution(y);
    if (!hasX && !hasY) return;
    if (!hasX) x = y;
    if (!hasY) y = x;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    dpiX_ = x * scale;
    dpiY_ = y * scale;
  }

  HRESULT ReadPalette(TIFF* tif) {
    const PixelFormatInfo* info = FindPixelFormat(format_);
    if (!info || !info->IsIndexed()) return S_OK;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
      source_->handle->Note("palette image without a ColorMap");
      return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    const size_t count = size_t{1} << layout_.bitsPerSample;
    // Some writers store 8-bit values in the 16-bit map, as libtiff's own reader allows.
    bool eightBit = true;
    for (size_t i = 0; i < count && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const auto to8 = [eightBit](uint16_t v) { return eightBit ? v : (uint32_t{v} * 255 + 32767) / 65535; };
    palette_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      palette_[i] = 0xFF000000u | (to8(red[i]) << 16) | (to8(green[i]) << 8) | to8(blue[i]);
    }
    return S_OK;
  }

  HRESULT CopyStoredRow(uint32_t y, const WICRect& rect, BYTE* out) {
    TiffHandle& handle = *source_->handle;
    const uint32_t blockWidth = blocks_.BlockWidth();
    const uint32_t end = static_cast<uint32_t>(rect.X + rect.Width);
    for (uint32_t x = static_cast<uint32_t>(rect.X); x < end;) {
      const uint32_t blockX = x / blockWidth * blockWidth;
      const uint32_t stop = std::min(end, blockX + blockWidth);
      ChannelRows rows{};
      if (layout_.planar) {
        for (uint16_t c = 0; c < layout_.channels; ++c) {
          if (HRESULT hr = blocks_.Row(handle, y, x, layout_.sourceSample[c], &rows[c]); FAILED(hr))
            return hr;
        }
      } else {
        if (HRESULT hr = blocks_.Row(handle, y, x, 0, &rows[0]); FAILED(hr)) return hr;
        rows.fill(rows[0]);
      }
      StoredToPixels(layout_, rows, x - blockX, stop - x, out, x - static_cast<uint32_t>(rect.X));
      x = stop;
    }
    return S_OK;
  }

  HRESULT CopyRgbaRow(uint32_t y, const WICRect& rect, BYTE* out) {
    const uint32_t* words = nullptr;
    if (HRESULT hr = rgba_.Row(*source_->handle, y, &words); FAILED(hr)) return hr;
    RgbaWordsToPixels(words + rect.X, static_cast<uint32_t>(rect.Width), layout_.rgbaHasAlpha, out);
    return S_OK;
  }

  std::shared_ptr<TiffSource> source_;
  uint64_t directory_;  // its offset in the file
  TiffFrameLayout layout_;
  TiffBlockReader blocks_;
  TiffRgbaReader rgba_;
};

class TiffDecoder final : public DecoderBase {
 public:
  TiffDecoder() : DecoderBase(GUID_ContainerFormatTiff) {}

  HRESULT Initialize(IStream* stream, WICDecodeOptions) override {
    return OrOutOfMemory([&] { return Open(stream); });
  }

  HRESULT GetFrameCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    *count = static_cast<UINT>(frames_.size());
    return S_OK;
  }

  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    if (!source_) return WINCODEC_ERR_NOTINITIALIZED;
    if (index >= frames_.size()) return WINCODEC_ERR_FRAMEMISSING;
    std::lock_guard lock(source_->mutex);
    if (HRESULT hr = source_->Select(frames_[index]); FAILED(hr)) return hr;
    auto decoded = MakeCom<TiffFrameDecode>(source_, frames_[index]);
    if (!decoded) return E_OUTOFMEMORY;
    if (HRESULT hr = decoded->Load(); FAILED(hr)) return hr;
    return HandOut(std::move(decoded), frame);
  }

  std::string LastMessage() const {
    if (!source_) return opening_;
    std::lock_guard lock(source_->mutex);
    return source_->handle->LastError();
  }

 private:
  HRESULT Open(IStream* stream) {
    if (!stream) return E_INVALIDARG;
    if (source_) return WINCODEC_ERR_WRONGSTATE;
    auto source = std::make_shared<TiffSource>();
    source->stream = ComPtr<IStream>::Share(stream);
    // Offsets in a TIFF count from its first byte.
    if (HRESULT hr = SeekTo(stream, 0); FAILED(hr)) return hr;
    if (HRESULT hr = TiffHandle::Open(stream, "r", &source->handle, &opening_); FAILED(hr)) return hr;
    TIFF* tif = source->handle->tif();
    std::vector<uint64_t> frames;
    // libtiff stops at the chain's end, at a loop and at an unreadable directory.
    do {
      uint32_t subfileType = 0;
      TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType);
      if (!(subfileType & FILETYPE_REDUCEDIMAGE)) frames.push_back(TIFFCurrentDirOffset(tif));
    } while (TIFFReadDirectory(tif));
    if (frames.empty()) return WINCODEC_ERR_FRAMEMISSING;
    frames_ = std::move(frames);
    source_ = std::move(source);
    return S_OK;
  }

  std::shared_ptr<TiffSource> source_;
  std::vector<uint64_t> frames_;  // each frame's directory offset
  std::string opening_;           // why the file did not open
};

}  // namespace

std::string LastTiffMessage(IWICBitmapDecoder* decoder) {
  const auto* tiff = dynamic_cast<const TiffDecoder*>(decoder);
  return tiff ? tiff->LastMessage() : std::string();
}

}  // namespace vexmora::tiff

namespace vexmora {

bool LooksLikeTiff(const BYTE* head, size_t size) {
  if (!head || size < 4) return false;
  const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;
}

HRESULT CreateTiffDecoder(IWICBitmapDecoder** decoder) {
  if (!decoder) return E_INVALIDARG;
  *decoder = nullptr;
  return HandOut(MakeCom<tiff::TiffDecoder>(), decoder);
}

}  // namespace vexmora
