// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The GIF encoder: 8-bit indexed frames written in turn, rows compressed as
// they arrive. The container palette, or else the first frame's, is the
// global table; a frame whose palette differs carries a local one, and its
// first fully transparent entry becomes the transparent index. Each frame
// is a whole picture: after the first, and for any with transparency, it
// is disposed of to the background so the next shows nothing of it. A
// source's frame timing (an animation's) gives the delays and the loop count.
//
// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990)
//   giflib 5 API: https://giflib.sourceforge.net/gif_lib.html

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "imaging/codec_kit/encoder_base.h"
#include "imaging/codec_kit/frame_encode_base.h"
#include "imaging/codec_kit/property_bag.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/gif/gif_common.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/frame_timing.h"
#include "imaging/pixels/palette.h"

namespace vexmora::gif {
namespace {

constexpr UINT kMaxGifDimension = 0xFFFF;
constexpr int kColorResolution = 8;

// A colour table holds a power of two of entries; the rest are black.
ColorMapObject* MakeColorMap(const std::vector<WICColor>& colors) {
  int count = 2;
  while (static_cast<size_t>(count) < colors.size()) count *= 2;
  std::vector<GifColorType> table(count, GifColorType{0, 0, 0});
  for (size_t i = 0; i < colors.size(); ++i) {
    table[i] =
        GifColorType{GifByteType(colors[i] >> 16), GifByteType(colors[i] >> 8), GifByteType(colors[i])};
  }
  return GifMakeMapObject(count, table.data());
}

class GifEncoder final : public EncoderBase {
 public:
  GifEncoder() : EncoderBase(GifCodec()) {}
  ~GifEncoder() override {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }

  // The global table, unless the file has already begun.
  HRESULT SetPalette(IWICPalette* palette) override {
    if (!palette) return E_INVALIDARG;
    if (gif_) return WINCODEC_ERR_WRONGSTATE;
    std::vector<WICColor> colors = PaletteColors(palette);
    if (colors.empty() || colors.size() > 256) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    containerPalette_ = std::move(colors);
    return S_OK;
  }

  // Writes what precedes a frame's rows; tableSize receives the entries its indices may use.
  HRESULT BeginFrame(const void* frame, UINT width, UINT height, const std::vector<WICColor>& colors,
                     const std::optional<FrameTiming>& timing, UINT* tableSize);
  // giflib masks the row in place, so it gets a copy.
  HRESULT WriteRow(GifPixelType* row, UINT width) {
    return Checked(EGifPutLine(gif_, row, static_cast<int>(width)), gif_->Error);
  }
  void FrameCommitted(const void* frame) {
    if (writingFrame_ == frame) writingFrame_ = nullptr;
    ++framesCommitted_;
  }
  // A frame released part-way through its rows leaves a file no reader can use.
  void FrameReleased(const void* frame) {
    if (writingFrame_ != frame) return;
    writingFrame_ = nullptr;
    broken_ = true;
  }

 protected:
  HRESULT CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) override;
  HRESULT CommitContainer() override;

 private:
  HRESULT StartFile(UINT width, UINT height, const std::vector<WICColor>& frameColors,
                    const std::optional<FrameTiming>& timing);
  HRESULT PutLoopCount(UINT loopCount);
  HRESULT PutControl(int transparent, const std::optional<FrameTiming>& timing);
  // giflib does not check every write it makes (the trailer's among them),
  // so a failed write of the stream fails the call whatever giflib answered.
  HRESULT Checked(int result, int error) const {
    return result == GIF_ERROR || FAILED(io_.failure()) ? GifFailure(io_, error) : S_OK;
  }

  LibraryStream io_;
  GifFileType* gif_ = nullptr;
  uint64_t start_ = 0;
  UINT firstWidth_ = 0;
  UINT firstHeight_ = 0;
  UINT screenWidth_ = 0;
  UINT screenHeight_ = 0;
  std::vector<WICColor> global_;
  const void* writingFrame_ = nullptr;
  UINT framesCommitted_ = 0;
  bool broken_ = false;
};

class GifFrameEncode final : public FrameEncodeBase {
 public:
  explicit GifFrameEncode(ComPtr<GifEncoder> encoder)
      : FrameEncodeBase(std::span<const OptionSpec>{}), encoder_(std::move(encoder)) {}
  ~GifFrameEncode() override { encoder_->FrameReleased(this); }

 protected:
  GUID NegotiatePixelFormat(const GUID&) override { return GUID_WICPixelFormat8bppIndexed; }

 public:
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override {
    FrameTiming timing;
    if (TimingOf(source, &timing)) timing_ = timing;
    return FrameEncodeBase::WriteSource(source, rect);
  }

 protected:
  HRESULT BeginPixels() override {
    if (width() > kMaxGifDimension || height() > kMaxGifDimension) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    if (palette().empty() || palette().size() > 256) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    try {
      row_.resize(width());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return encoder_->BeginFrame(this, width(), height(), palette(), timing_, &tableSize_);
  }

  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override {
    for (UINT y = 0; y < lineCount; ++y) {
      const BYTE* row = rows + static_cast<size_t>(y) * stride;
      // An index past the table would be read as an LZW control code.
      if (std::any_of(row, row + width(), [this](BYTE index) { return index >= tableSize_; })) {
        return E_INVALIDARG;
      }
      std::copy_n(row, width(), row_.begin());
      if (const HRESULT hr = encoder_->WriteRow(row_.data(), width()); FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT CommitFrame() override {
    encoder_->FrameCommitted(this);
    return S_OK;
  }

 private:
  ComPtr<GifEncoder> encoder_;
  std::optional<FrameTiming> timing_;
  UINT tableSize_ = 0;
  std::vector<GifPixelType> row_;
};

HRESULT GifEncoder::CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) {
  if (broken_ || writingFrame_) return WINCODEC_ERR_WRONGSTATE;
  if (const HRESULT hr = CreateOptionBag(std::span<const OptionSpec>{}, encoderOptions); FAILED(hr)) {
    return hr;
  }
  return HandOut(MakeCom<GifFrameEncode>(ComPtr<GifEncoder>::Share(this)), frame);
}

HRESULT GifEncoder::StartFile(UINT width, UINT height, const std::vector<WICColor>& frameColors,
                              const std::optional<FrameTiming>& timing) {
  ULONGLONG start = 0;
  if (const HRESULT hr = stream_->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
  start_ = start;
  io_ = LibraryStream(stream_.get(), start);
  int error = 0;
  gif_ = EGifOpen(&io_, GifOnWrite, &error);
  if (!gif_) return GifFailure(io_, error);
  EGifSetGifVersion(gif_, true);
  global_ = containerPalette_.empty() ? frameColors : containerPalette_;
  ColorMapObject* map = MakeColorMap(global_);
  if (!map) return E_OUTOFMEMORY;
  const int result =
      EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), kColorResolution, 0, map);
  GifFreeMapObject(map);
  if (const HRESULT hr = Checked(result, gif_->Error); FAILED(hr)) return hr;
  firstWidth_ = screenWidth_ = width;
  firstHeight_ = screenHeight_ = height;
  return timing && timing->loops ? PutLoopCount(timing->loopCount) : S_OK;
}

// The application extension viewers take the loop count from.
HRESULT GifEncoder::PutLoopCount(UINT loopCount) {
  static constexpr GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType count[3] = {1, GifByteType(loopCount), GifByteType(loopCount >> 8)};
  int result = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE);
  if (result != GIF_ERROR) result = EGifPutExtensionBlock(gif_, sizeof kName, kName);
  if (result != GIF_ERROR) result = EGifPutExtensionBlock(gif_, sizeof count, count);
  if (result != GIF_ERROR) result = EGifPutExtensionTrailer(gif_);
  return Checked(result, gif_->Error);
}

HRESULT GifEncoder::PutControl(int transparent, const std::optional<FrameTiming>& timing) {
  if (transparent < 0 && !timing && framesCommitted_ == 0) return S_OK;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_BACKGROUND;
  control.DelayTime = timing ? static_cast<int>(std::min<UINT>(timing->delay, 0xFFFF)) : 0;
  control.TransparentColor = transparent;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  return Checked(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension),
                 gif_->Error);
}

HRESULT GifEncoder::BeginFrame(const void* frame, UINT width, UINT height,
                               const std::vector<WICColor>& colors, const std::optional<FrameTiming>& timing,
                               UINT* tableSize) {
  if (broken_ || writingFrame_) return WINCODEC_ERR_WRONGSTATE;
  if (!gif_) {
    if (const HRESULT hr = StartFile(width, height, colors, timing); FAILED(hr)) return hr;
  }
  const auto transparent =
      std::find_if(colors.begin(), colors.end(), [](WICColor c) { return (c >> 24) == 0; });
  const int transparentIndex =
      transparent != colors.end() ? static_cast<int>(transparent - colors.begin()) : -1;
  if (const HRESULT hr = PutControl(transparentIndex, timing); FAILED(hr)) return hr;
  ColorMapObject* local = nullptr;
  if (colors != global_ && !(local = MakeColorMap(colors))) return E_OUTOFMEMORY;
  *tableSize = static_cast<UINT>(local ? local->ColorCount : gif_->SColorMap->ColorCount);
  const int result =
      EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width), static_cast<int>(height), false, local);
  GifFreeMapObject(local);
  if (const HRESULT hr = Checked(result, gif_->Error); FAILED(hr)) return hr;
  screenWidth_ = std::max(screenWidth_, width);
  screenHeight_ = std::max(screenHeight_, height);
  writingFrame_ = frame;
  return S_OK;
}

HRESULT GifEncoder::CommitContainer() {
  if (broken_ || writingFrame_) return WINCODEC_ERR_WRONGSTATE;
  if (!framesCommitted_) return WINCODEC_ERR_FRAMEMISSING;
  int error = 0;
  const int result = EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (const HRESULT hr = Checked(result, error); FAILED(hr)) return hr;
  if (screenWidth_ == firstWidth_ && screenHeight_ == firstHeight_) return S_OK;
  // The logical screen holds every frame; it is known only now.
  const BYTE size[4] = {BYTE(screenWidth_), BYTE(screenWidth_ >> 8), BYTE(screenHeight_),
                        BYTE(screenHeight_ >> 8)};
  if (const HRESULT hr = SeekTo(stream_.get(), start_ + 6); FAILED(hr)) return hr;
  if (const HRESULT hr = WriteAll(stream_.get(), size, sizeof size); FAILED(hr)) return hr;
  return stream_->Seek(0, STREAM_SEEK_END, nullptr);
}

}  // namespace

}  // namespace vexmora::gif

namespace vexmora {

HRESULT CreateGifEncoder(IWICBitmapEncoder** encoder) { return HandOut(MakeCom<gif::GifEncoder>(), encoder); }

}  // namespace vexmora
