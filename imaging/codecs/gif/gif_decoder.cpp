// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The GIF decoder: each image of the file is a frame, as stored (not
// composited onto the logical screen), 8-bit indexed with its local or the
// global colour table and its transparent index as a transparent entry.
// Opening walks the whole file once, skipping the pixel data and noting
// where each image starts; a frame then decodes its rows in order from
// there (an interlaced frame whole, on first request).
//
// References:
//   Graphics Interchange Format version 89a (CompuServe, 1990)
//   giflib 5 API: https://giflib.sourceforge.net/gif_lib.html

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codec_kit/sequential_rows.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/gif/gif_common.h"
#include "imaging/pixels/limits.h"

namespace vexmora::gif {
namespace {

// One image as its descriptor and graphic control extension give it.
struct GifFrameInfo {
  UINT width = 0;
  UINT height = 0;
  bool interlaced = false;
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<WICColor> localColors;  // empty: the global table
  uint64_t offset = 0;                // of its image descriptor's record
  uint64_t dataBytes = 0;             // of its compressed pixels, once skipped
};

// LZW codes are 12 bits at most and stand for 4096 pixels at most.
constexpr uint64_t kMostPixelsPerByte = 4096 * 8 / 12 + 1;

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

 private:
  HRESULT Failed() { return GifFailure(io_, gif_->Error); }

  LibraryStream io_;
  GifFileType* gif_ = nullptr;
};

HRESULT GifReader::Open() {
  int error = 0;
  gif_ = DGifOpen(&io_, GifOnRead, &error);
  return gif_ ? S_OK : GifFailure(io_, error);
}

HRESULT GifReader::NextImage(GifFrameInfo* info) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    info->offset = io_.position();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return Failed();
    if (type == TERMINATE_RECORD_TYPE) return S_FALSE;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return Failed();
      const GifImageDesc& image = gif_->Image;
      if (image.Width <= 0 || image.Height <= 0) return WINCODEC_ERR_BADIMAGE;
      info->width = static_cast<UINT>(image.Width);
      info->height = static_cast<UINT>(image.Height);
      info->interlaced = image.Interlace;
      info->transparent = transparent;
      info->localColors = PaletteOf(image.ColorMap);
      return S_OK;
    }
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return Failed();
    GraphicsControlBlock control;
    if (code == GRAPHICS_EXT_FUNC_CODE && block &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return Failed();
    }
  }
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

HRESULT GifReader::ReadRow(BYTE* row, UINT width) {
  return DGifGetLine(gif_, row, static_cast<int>(width)) == GIF_ERROR ? Failed() : S_OK;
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
                 const std::vector<WICColor>& globalColors)
      : stream_(std::move(stream)),
        start_(start),
        offset_(info.offset),
        dataBytes_(info.dataBytes),
        interlaced_(info.interlaced) {
    width_ = info.width;
    height_ = info.height;
    format_ = GUID_WICPixelFormat8bppIndexed;
    palette_ = !info.localColors.empty() ? info.localColors
               : !globalColors.empty()   ? globalColors
                                         : GrayRamp();
    if (info.transparent >= 0 && static_cast<size_t>(info.transparent) < palette_.size()) {
      palette_[info.transparent] &= 0x00FFFFFF;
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

class GifDecoder final : public RereadingDecoder {
 public:
  GifDecoder() : RereadingDecoder(GUID_ContainerFormatGif) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    GifReader reader(stream, start);
    const HRESULT hr = Walk(&reader);
    if (FAILED(hr)) {
      frames_.clear();
      containerPalette_.clear();
    }
    return hr;
  }
  UINT FrameCount() const override { return static_cast<UINT>(frames_.size()); }
  HRESULT CreateFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    const GifFrameInfo& info = frames_[index];
    if (info.interlaced) {
      if (HRESULT hr =
              WholeImage::Fits(info.width, info.width, info.height, info.dataBytes * kMostPixelsPerByte);
          FAILED(hr))
        return hr;
    }
    return HandOut(MakeCom<GifFrameDecode>(stream_, start_, frames_[index], containerPalette_), frame);
  }

 private:
  // Every image's description, and that every image's data is all there.
  HRESULT Walk(GifReader* reader) {
    if (HRESULT hr = reader->Open(); FAILED(hr)) return hr;
    // The logical screen plays no part: frames are delivered as stored.
    containerPalette_ = PaletteOf(reader->file().SColorMap);
    for (;;) {
      GifFrameInfo info;
      HRESULT hr = reader->NextImage(&info);
      if (hr == S_FALSE) break;
      if (FAILED(hr)) return hr;
      if (FAILED(hr = CheckImageSize(info.width, info.height))) return hr;
      if (FAILED(hr = reader->SkipPixels(&info.dataBytes))) return hr;
      frames_.push_back(std::move(info));
    }
    return frames_.empty() ? WINCODEC_ERR_FRAMEMISSING : S_OK;
  }

  std::vector<GifFrameInfo> frames_;
};

}  // namespace

}  // namespace vexmora::gif

namespace vexmora {

HRESULT CreateGifDecoder(IWICBitmapDecoder** decoder) { return HandOut(MakeCom<gif::GifDecoder>(), decoder); }

bool LooksLikeGif(const BYTE* head, size_t size) {
  return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

}  // namespace vexmora
