// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The GIF decoder: each frame is the logical screen as a viewer shows it
// (gif_canvas.h), 32bppBGRA; a frame that is one image covering a clear
// screen is that image as stored, 8-bit indexed with its local or the
// global colour table and its transparent index as a transparent entry.
// Opening walks the whole file once, skipping the pixel data and noting
// where each image starts; a stored frame then decodes its rows in order
// from there (an interlaced one whole, on first request), and a composed
// frame is drawn whole when it is made, from the frame before when that
// was the last one drawn.
//
// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990)
//   giflib 5 API: https://giflib.sourceforge.net/gif_lib.html

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codec_kit/sequential_rows.h"
#include "imaging/codecs/gif/gif_canvas.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/gif/gif_common.h"
#include "imaging/codecs/gif/gif_lzw.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/limits.h"

namespace vexmora::gif {
namespace {

// One image as its descriptor and graphic control extension give it.
struct GifFrameInfo {
  UINT width = 0;
  UINT height = 0;
  bool interlaced = false;
  int transparent = NO_TRANSPARENT_COLOR;
  ImagePlacement placement;
  std::vector<WICColor> localColors;  // empty: the global table
  uint64_t offset = 0;                // of its image descriptor's record
  int codeSize = 0;                   // LZW's minimum, as the file states it
  uint64_t dataBytes = 0;             // of its compressed pixels, once skipped
};

// LZW codes are 12 bits at most and stand for 4096 pixels at most.
constexpr uint64_t kMostPixelsPerByte = 4096 * 8 / 12 + 1;

Disposal DisposalOf(int mode) {
  switch (mode) {
    case DISPOSE_DO_NOT:
      return Disposal::Keep;
    case DISPOSE_BACKGROUND:
      return Disposal::Background;
    case DISPOSE_PREVIOUS:
      return Disposal::Previous;
    default:
      return Disposal::None;
  }
}

// One pass of giflib over the stream, from the file's first byte.
class GifReader {
 public:
  // Positions are the stream's own, so frames can be found again by offset.
  GifReader(IStream* stream, uint64_t start) : io_(stream, 0) { io_.MoveTo(start); }
  ~GifReader() {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  // Reads the header, the logical screen and the global table.
  HRESULT Open();
  const GifFileType& file() const { return *gif_; }
  // Reads up to the next image's pixels; S_FALSE after the last.
  HRESULT NextImage(GifFrameInfo* info);
  // Goes on with the image whose descriptor's record starts at offset.
  HRESULT ImageAt(uint64_t offset, GifFrameInfo* info);
  // Adds the size of the compressed pixels skipped to dataBytes.
  HRESULT SkipPixels(uint64_t* dataBytes);
  HRESULT ReadRow(BYTE* row, UINT width);
  // The loop count of an application extension read so far, if any.
  const std::optional<UINT>& loopCount() const { return loopCount_; }
  // Indices decoded from the image's data so far (not made up for missing data).
  uint64_t decoded() const { return lzw_.decoded(); }

 private:
  HRESULT Failed() { return GifFailure(io_, gif_->Error); }
  HRESULT NextBlock(const BYTE** data, size_t* size);

  // The LZW code size of the image whose descriptor starts here, made one
  // that giflib takes.
  HRESULT PrepareCodeSize(int* codeSize);

  GifInput io_;
  GifFileType* gif_ = nullptr;
  std::optional<UINT> loopCount_;
  int codeSize_ = 0;
  LzwDecoder lzw_;
  bool started_ = false;
  GifByteType* block_ = nullptr;
};

HRESULT GifReader::Open() {
  int error = 0;
  gif_ = DGifOpen(&io_, GifOnRead, &error);
  return gif_ ? S_OK : GifFailure(io_, error);
}

HRESULT GifReader::NextImage(GifFrameInfo* info) {
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  for (;;) {
    info->offset = io_.position();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return Failed();
    if (type == TERMINATE_RECORD_TYPE) return S_FALSE;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (HRESULT hr = PrepareCodeSize(&info->codeSize); FAILED(hr)) return hr;
      codeSize_ = info->codeSize;
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return Failed();
      const GifImageDesc& image = gif_->Image;
      if (image.Width <= 0 || image.Height <= 0) return WINCODEC_ERR_BADIMAGE;
      info->width = static_cast<UINT>(image.Width);
      info->height = static_cast<UINT>(image.Height);
      info->interlaced = image.Interlace;
      info->transparent = control.TransparentColor;
      info->localColors = PaletteOf(image.ColorMap);
      // giflib keeps offsets as int; they are 16 bits in the file.
      info->placement = {static_cast<UINT>(image.Left) & 0xFFFF,
                         static_cast<UINT>(image.Top) & 0xFFFF,
                         info->width,
                         info->height,
                         control.TransparentColor,
                         DisposalOf(control.DisposalMode),
                         static_cast<UINT>(control.DelayTime)};
      return S_OK;
    }
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return Failed();
    GraphicsControlBlock read;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) {
      control = read;
    }
    const bool looping =
        code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
        (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
    while (block) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return Failed();
      // Its sub-block 1 is the loop count; others (a buffer size) say nothing of it.
      if (looping && block && block[0] >= 3 && block[1] == 1) loopCount_ = block[2] | block[3] << 8;
    }
  }
}

HRESULT GifReader::PrepareCodeSize(int* codeSize) {
  constexpr uint64_t kFlagsAt = 8;  // of the descriptor's nine bytes
  constexpr int kMostGiflibTakes = 8;
  const uint64_t descriptor = io_.position();
  BYTE flags = 0;
  BYTE size = 0;
  size_t got = 0;
  io_.MoveTo(descriptor + kFlagsAt);
  if (!io_.Read(&flags, 1, &got)) return io_.failure();
  uint64_t at = descriptor + kFlagsAt + 1;
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);
  io_.MoveTo(at);
  if (got == 1 && !io_.Read(&size, 1, &got)) return io_.failure();
  io_.MoveTo(descriptor);
  // A short file is giflib's to refuse, as ever.
  *codeSize = got == 1 ? size : 0;
  if (*codeSize > kMostGiflibTakes) io_.Substitute(at, kMostGiflibTakes);
  return S_OK;
}

HRESULT GifReader::ImageAt(uint64_t offset, GifFrameInfo* info) {
  io_.MoveTo(offset);
  return NextImage(info);
}

HRESULT GifReader::SkipPixels(uint64_t* dataBytes) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return Failed();
  while (block) {
    *dataBytes += block[0];
    if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return Failed();
  }
  return S_OK;
}

HRESULT GifReader::NextBlock(const BYTE** data, size_t* size) {
  if (block_ && DGifGetCodeNext(gif_, &block_) == GIF_ERROR) return Failed();
  if (!block_) return S_FALSE;
  *data = block_ + 1;
  *size = block_[0];
  return S_OK;
}

HRESULT GifReader::ReadRow(BYTE* row, UINT width) {
  if (!started_) {
    int libraryCodeSize = 0;
    if (DGifGetCode(gif_, &libraryCodeSize, &block_) == GIF_ERROR) return Failed();
    // The first block is handed out before it is asked for.
    GifByteType* first = block_;
    bool pending = first != nullptr;
    HRESULT hr = lzw_.Start(codeSize_, [this, first, pending](const BYTE** data, size_t* size) mutable {
      if (pending) {
        pending = false;
        *data = first + 1;
        *size = first[0];
        return S_OK;
      }
      return NextBlock(data, size);
    });
    if (FAILED(hr)) return hr;
    started_ = true;
  }
  return lzw_.Read(row, width);
}

// The rows of an interlaced image in the order the file holds them.
constexpr UINT kPassStart[] = {0, 4, 2, 1};
constexpr UINT kPassStep[] = {8, 8, 4, 2};

// A stand-in table for an image that has none, local or global.
std::vector<WICColor> GrayRamp() {
  std::vector<WICColor> colors;
  for (WICColor v = 0; v < 256; ++v) colors.push_back(0xFF000000u | v << 16 | v << 8 | v);
  return colors;
}

class GifFrameDecode final : public FrameDecodeBase, private SequentialRows {
 public:
  GifFrameDecode(ComPtr<IStream> stream, uint64_t start, const GifFrameInfo& info,
                 const std::vector<WICColor>& globalColors, std::optional<FrameTiming> timing)
      : stream_(std::move(stream)),
        start_(start),
        offset_(info.offset),
        dataBytes_(info.dataBytes),
        interlaced_(info.interlaced) {
    width_ = info.width;
    height_ = info.height;
    format_ = GUID_WICPixelFormat8bppIndexed;
    timing_ = timing;
    palette_ = !info.localColors.empty() ? info.localColors
               : !globalColors.empty()   ? globalColors
                                         : GrayRamp();
    // As on the screen: transparent is no colour.
    if (info.transparent >= 0 && static_cast<size_t>(info.transparent) < palette_.size()) {
      palette_[info.transparent] = 0;
    }
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    return CopyRows(rect, width_, 8, stride, buffer);
  }

 private:
  HRESULT RestartRows() override;
  HRESULT ReadNextRows(BYTE* rows, UINT count, size_t stride) override;

  ComPtr<IStream> stream_;
  uint64_t start_;
  uint64_t offset_;
  uint64_t dataBytes_;
  bool interlaced_;
  ForwardReaderRows<GifReader> rows_;
};

HRESULT GifFrameDecode::RestartRows() {
  const auto open = [this](std::unique_ptr<GifReader>* opened) -> HRESULT {
    std::unique_ptr<GifReader> reader(new (std::nothrow) GifReader(stream_.get(), start_));
    if (!reader) return E_OUTOFMEMORY;
    HRESULT hr = reader->Open();
    GifFrameInfo info;
    if (SUCCEEDED(hr)) hr = reader->ImageAt(offset_, &info);
    if (FAILED(hr)) return hr;
    // The stream changed under us.
    if (hr != S_OK || info.width != width_ || info.height != height_) return WINCODEC_ERR_BADIMAGE;
    *opened = std::move(reader);
    return S_OK;
  };
  const auto readWhole = [this](GifReader& reader, WholeImage& image) -> HRESULT {
    for (UINT pass = 0; pass < 4; ++pass) {
      for (UINT y = kPassStart[pass]; y < height_; y += kPassStep[pass]) {
        if (const HRESULT hr = reader.ReadRow(image.Row(y), width_); FAILED(hr)) return hr;
      }
    }
    return S_OK;
  };
  return rows_.Restart(interlaced_, width_, width_, height_, dataBytes_ * kMostPixelsPerByte, open,
                       readWhole);
}

HRESULT GifFrameDecode::ReadNextRows(BYTE* rows, UINT count, size_t stride) {
  return rows_.Next(rows, count, stride, [this](GifReader& reader, BYTE* to, UINT n, size_t step) -> HRESULT {
    for (UINT y = 0; y < n; ++y) {
      if (const HRESULT hr = reader.ReadRow(to + y * step, width_); FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

// A frame drawn whole on the logical screen.
class GifCanvasFrame final : public FrameDecodeBase {
 public:
  GifCanvasFrame(UINT width, UINT height, std::vector<WICColor> pixels, std::optional<FrameTiming> timing)
      : pixels_(std::move(pixels)) {
    width_ = width;
    height_ = height;
    format_ = GUID_WICPixelFormat32bppBGRA;
    timing_ = timing;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    CopyRectFromImage(reinterpret_cast<const BYTE*>(pixels_.data()), width_ * 4, 32, rect, stride, buffer);
    return S_OK;
  }

 private:
  std::vector<WICColor> pixels_;
};

// An image's indices, whole, in row order, and how many of them (in that
// order) the file's data held; an interlaced image's count all.
HRESULT ReadIndices(IStream* stream, uint64_t start, const GifFrameInfo& info, std::vector<BYTE>* indices,
                    size_t* valid) {
  if (HRESULT hr = WholeImage::Fits(info.width, info.width, info.height, info.dataBytes * kMostPixelsPerByte);
      FAILED(hr))
    return hr;
  GifReader reader(stream, start);
  HRESULT hr = reader.Open();
  GifFrameInfo again;
  if (SUCCEEDED(hr)) hr = reader.ImageAt(info.offset, &again);
  if (FAILED(hr)) return hr;
  if (hr != S_OK || again.width != info.width || again.height != info.height) return WINCODEC_ERR_BADIMAGE;
  indices->assign(static_cast<size_t>(info.width) * info.height, 0);
  const auto row = [&](UINT y) {
    return reader.ReadRow(indices->data() + static_cast<size_t>(y) * info.width, info.width);
  };
  if (!info.interlaced) {
    for (UINT y = 0; y < info.height; ++y) {
      if (hr = row(y); FAILED(hr)) return hr;
    }
    *valid = static_cast<size_t>(reader.decoded());
    return S_OK;
  }
  *valid = indices->size();
  for (UINT pass = 0; pass < 4; ++pass) {
    for (UINT y = kPassStart[pass]; y < info.height; y += kPassStep[pass]) {
      if (hr = row(y); FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

class GifDecoder final : public RereadingDecoder {
 public:
  GifDecoder() : RereadingDecoder(GUID_ContainerFormatGif) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    GifReader reader(stream, start);
    const HRESULT hr = Walk(&reader);
    if (FAILED(hr)) {
      images_.clear();
      frames_.clear();
      containerPalette_.clear();
    }
    return hr;
  }
  UINT FrameCount() const override { return static_cast<UINT>(frames_.size()); }
  HRESULT CreateFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    const FrameSpan& span = frames_[index];
    if (!span.asStored) return CreateCanvasFrame(index, frame);
    const GifFrameInfo& info = images_[span.first];
    if (info.interlaced) {
      if (HRESULT hr =
              WholeImage::Fits(info.width, info.width, info.height, info.dataBytes * kMostPixelsPerByte);
          FAILED(hr))
        return hr;
    }
    return HandOut(MakeCom<GifFrameDecode>(stream_, start_, info, containerPalette_, TimingOf(span)), frame);
  }

 private:
  // Every image's description, that every image's data is all there, and
  // which images make each frame.
  HRESULT Walk(GifReader* reader) {
    if (HRESULT hr = reader->Open(); FAILED(hr)) return hr;
    screenWidth_ = static_cast<UINT>(reader->file().SWidth) & 0xFFFF;
    screenHeight_ = static_cast<UINT>(reader->file().SHeight) & 0xFFFF;
    if (HRESULT hr = CheckImageSize(screenWidth_, screenHeight_); FAILED(hr)) return hr;
    containerPalette_ = PaletteOf(reader->file().SColorMap);
    std::vector<ImagePlacement> placements;
    for (;;) {
      GifFrameInfo info;
      HRESULT hr = reader->NextImage(&info);
      if (hr == S_FALSE) break;
      if (FAILED(hr)) return hr;
      if (FAILED(hr = CheckImageSize(info.width, info.height))) return hr;
      if (FAILED(hr = reader->SkipPixels(&info.dataBytes))) return hr;
      placements.push_back(info.placement);
      images_.push_back(std::move(info));
    }
    frames_ = GroupFrames(placements, screenWidth_, screenHeight_);
    loopCount_ = reader->loopCount();
    return frames_.empty() ? WINCODEC_ERR_FRAMEMISSING : S_OK;
  }

  // An animation's frames are timed: more than one frame, or a loop count.
  std::optional<FrameTiming> TimingOf(const FrameSpan& span) const {
    if (frames_.size() < 2 && !loopCount_) return std::nullopt;
    return FrameTiming{span.delay, loopCount_.has_value(), loopCount_.value_or(0)};
  }

  // Draws the images up to the frame's last; the canvas is kept, disposed
  // of, for the next frame.
  HRESULT CreateCanvasFrame(UINT index, IWICBitmapFrameDecode** frame) {
    // The screen, the one kept for restoring it, and the frame's own copy.
    if (HRESULT hr = CheckImageMemory(uint64_t{screenWidth_} * 4, screenHeight_ * uint64_t{3}); FAILED(hr))
      return hr;
    // Frames may be asked for from more than one thread; the screen is one.
    const std::lock_guard<std::mutex> hold(canvasLock_);
    if (!canvasReady_ || nextFrame_ > index) {
      canvasReady_ = false;
      if (HRESULT hr = canvas_.Reset(screenWidth_, screenHeight_); FAILED(hr)) return hr;
      nextFrame_ = 0;
      canvasReady_ = true;
    }
    std::vector<WICColor> shown;
    for (; nextFrame_ <= index; ++nextFrame_) {
      const FrameSpan& span = frames_[nextFrame_];
      for (size_t i = span.first; i <= span.last; ++i) {
        if (HRESULT hr = DrawImage(images_[i]); FAILED(hr)) {
          canvasReady_ = false;
          return hr;
        }
        if (nextFrame_ == index && i == span.last) shown = canvas_.pixels();
        canvas_.Dispose(images_[i].placement);
      }
    }
    return HandOut(
        MakeCom<GifCanvasFrame>(screenWidth_, screenHeight_, std::move(shown), TimingOf(frames_[index])),
        frame);
  }

  HRESULT DrawImage(const GifFrameInfo& info) {
    std::vector<BYTE> indices;
    size_t valid = 0;
    if (HRESULT hr = ReadIndices(stream_.get(), start_, info, &indices, &valid); FAILED(hr)) return hr;
    const std::vector<WICColor>& colors = !info.localColors.empty() ? info.localColors : containerPalette_;
    return canvas_.Draw(info.placement, indices.data(), colors.empty() ? GrayRamp() : colors, valid);
  }

  UINT screenWidth_ = 0;
  UINT screenHeight_ = 0;
  std::vector<GifFrameInfo> images_;
  std::vector<FrameSpan> frames_;
  std::optional<UINT> loopCount_;
  std::mutex canvasLock_;
  Canvas canvas_;  // ready for frames_[nextFrame_]
  bool canvasReady_ = false;
  UINT nextFrame_ = 0;
};

}  // namespace

}  // namespace vexmora::gif

namespace vexmora {

HRESULT CreateGifDecoder(IWICBitmapDecoder** decoder) { return HandOut(MakeCom<gif::GifDecoder>(), decoder); }

bool LooksLikeGif(const BYTE* head, size_t size) {
  return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

}  // namespace vexmora
