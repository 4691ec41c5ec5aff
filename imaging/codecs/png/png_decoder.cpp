// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The PNG decoder: one frame, streamed row by row through libpng; an
// interlaced image is decoded whole on the first request, as its rows only
// complete in the last pass.
//
// References:
//   PNG (Third Edition), W3C Recommendation: https://www.w3.org/TR/png-3/
//   libpng 1.6 manual (libpng-manual.txt): http://www.libpng.org/pub/png/libpng-manual.txt

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "imaging/codec_kit/exif_orientation.h"
#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codec_kit/sequential_rows.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/png/png_common.h"
#include "imaging/codecs/png/png_hdr.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/limits.h"

namespace vexmora::png {
namespace {

// Ancillary chunks (iCCP, text) are refused above this size.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
// Nothing libpng needs is larger: a row of the widest image (8 MiB), a
// chunk within the limit above. Its own length checks do not cover every
// chunk (an sPLT states its size and gets it), so its allocator refuses more.
constexpr png_alloc_size_t kMostLibraryBytes = 32u << 20;
// Deflate's greatest expansion is 1032 to 1 and a pixel takes a bit at
// least: no file holds more pixels than this per byte.
constexpr uint64_t kDeflateMostExpansion = 1032;
constexpr uint64_t kMostPixelsPerByte = kDeflateMostExpansion * 8;
// A row of the widest image, 8 bytes a pixel.
constexpr uint64_t kWidestRowBytes = uint64_t{8} << 20;
constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// What the header says, as the frame reports it.
struct PngImage {
  UINT width = 0;
  UINT height = 0;
  const PngFormat* format = nullptr;
  bool interlaced = false;
  size_t rowBytes = 0;
  double dpiX = 96.0;
  double dpiY = 96.0;
  std::vector<WICColor> palette;
  std::vector<IccProfile> profiles;
  uint64_t mostPixels = 0;                // that the file's bytes from the signature on could hold
  bool pq = false;                        // a cICP chunk names BT.2100 PQ
  UINT orientation = kOrientationNormal;  // an eXIf chunk's
  FrameMetadata metadata;                 // eXIf and the XMP iTXt, as found before the pixels
};

// The header as libpng hands it out; the pointers live as long as the reader.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  const PngFormat* format = nullptr;
  int passes = 1;
  size_t rowBytes = 0;
  png_uint_32 ppmX = 0;
  png_uint_32 ppmY = 0;
  png_colorp colors = nullptr;
  int colorCount = 0;
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccLength = 0;
  bool pq = false;
  UINT orientation = 0;  // 0: no eXIf before the pixels states one
  StatedColors stated;
  std::span<const BYTE> exif;
  std::span<const BYTE> xmp;
};

// True when the file's cICP chunk (kept as an unknown chunk: libpng
// predates it) names BT.2100 PQ of RGB samples at full range.
bool NamesPq(png_structp png, png_infop info) {
  png_unknown_chunkp chunks = nullptr;
  const int count = png_get_unknown_chunks(png, info, &chunks);
  for (int i = 0; i < count; ++i) {
    if (std::memcmp(chunks[i].name, kCicpName, 4) == 0) {
      return chunks[i].size == kCicpPq.size() &&
             std::memcmp(chunks[i].data, kCicpPq.data(), kCicpPq.size()) == 0;
    }
  }
  return false;
}

// Asks libpng for the pixels in the format the file maps to; returns it.
const PngFormat* SetDecodeTransforms(png_structp png, png_infop info, int colorType, int depth) {
  const bool transparentColor =
      colorType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && !transparentColor)) {
    if (depth == 16) png_set_swap(png);
    return FindPngFormat(colorType, depth);
  }
  // Gray with alpha or a transparent colour, and RGB with one, become RGBA.
  if (transparentColor) png_set_tRNS_to_alpha(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool alpha = transparentColor || (colorType & PNG_COLOR_MASK_ALPHA);
  const int outDepth = depth == 16 ? 16 : 8;
  if (outDepth == 16) {
    png_set_swap(png);
  } else {
    png_set_bgr(png);
  }
  return FindPngFormat(alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, outDepth);
}

// The colours a file states by gAMA and cHRM, where no iCCP or sRGB chunk
// states them instead (those take precedence); a gamma of 0 for none.
StatedColors StatedColorsOf(png_structp png, png_infop info) {
  StatedColors stated;
  if (png_get_valid(png, info, PNG_INFO_sRGB) || png_get_valid(png, info, PNG_INFO_iCCP)) return stated;
  if (!png_get_gAMA(png, info, &stated.gamma) || !(stated.gamma > 0)) {
    stated.gamma = 0;
    return stated;
  }
  stated.gray = !(png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR);
  double c[8] = {};
  if (png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    stated.chromaticities = true;
    std::copy(std::begin(c), std::end(c), stated.xy.begin());
  }
  return stated;
}

// One pass of libpng over the stream, from the image's first byte.
class PngReader {
 public:
  PngReader(IStream* stream, uint64_t start) : io_(stream, start) {}
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads up to the pixels and describes the image.
  HRESULT Open(PngImage* image);
  // The next count rows (all of them, for an interlaced image).
  HRESULT ReadRows(BYTE* rows, UINT count, size_t stride);

 private:
  HRESULT ReadHeader(PngHeader* header);

  LibraryStream io_;
  png_alloc_size_t mostBytes_ = kMostLibraryBytes;  // that libpng may have at once
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passes_ = 1;
};

// The reader's bound comes with every call (libpng's memory pointer).
png_voidp BoundedMalloc(png_structp png, png_alloc_size_t size) {
  const auto* most = static_cast<const png_alloc_size_t*>(png_get_mem_ptr(png));
  return size > (most ? *most : kMostLibraryBytes) ? nullptr : std::malloc(size);
}

void BoundedFree(png_structp, png_voidp memory) { std::free(memory); }

HRESULT PngReader::ReadHeader(PngHeader* h) {
  png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io_, PngOnError, PngOnWarning, &mostBytes_,
                                  BoundedMalloc, BoundedFree);
  if (!png_) return E_OUTOFMEMORY;
  info_ = png_create_info_struct(png_);
  if (!info_) return E_OUTOFMEMORY;
  if (setjmp(png_jmpbuf(png_))) return io_.FailureOr(WINCODEC_ERR_BADIMAGE);

  png_set_read_fn(png_, &io_, PngOnRead);
  // Our own limits decide, below, with their own code.
  png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png_, kMaxChunkBytes);
  // libpng gives a chunk (an sPLT) the memory its length states before it
  // reads it: beyond a row of the widest image, nothing it needs is larger
  // than the file inflated at deflate's greatest expansion.
  uint64_t fileBytes = 0;
  if (!io_.Size(&fileBytes)) return io_.FailureOr(WINCODEC_ERR_STREAMREAD);
  mostBytes_ = static_cast<png_alloc_size_t>(std::min<uint64_t>(
      kMostLibraryBytes, std::max<uint64_t>(kWidestRowBytes, fileBytes * kDeflateMostExpansion)));
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>(kCicpName), 1);
  png_read_info(png_, info_);
  h->pq = NamesPq(png_, info_);

  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png_, info_, &h->width, &h->height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (const HRESULT hr = CheckImageSize(h->width, h->height); FAILED(hr)) return hr;
  h->format = SetDecodeTransforms(png_, info_, colorType, depth);
  if (!h->format) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  // Samples stay as stored: a gAMA or cHRM chunk becomes a profile that
  // says what they mean. PQ codes are not gamma-encoded: no gAMA describes them.
  if (!h->pq) h->stated = StatedColorsOf(png_, info_);
  if (interlace != PNG_INTERLACE_NONE) h->passes = png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  h->rowBytes = png_get_rowbytes(png_, info_);

  int unit = 0;
  if (png_get_pHYs(png_, info_, &h->ppmX, &h->ppmY, &unit) && unit != PNG_RESOLUTION_METER) {
    h->ppmX = h->ppmY = 0;
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(png_, info_, &h->colors, &h->colorCount);
    png_get_tRNS(png_, info_, &h->alphas, &h->alphaCount, nullptr);
  }
  png_charp name = nullptr;
  int compression = 0;
  png_get_iCCP(png_, info_, &name, &compression, &h->icc, &h->iccLength);
  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png_, info_, &exifLength, &exif) && exif) {
    h->exif = {exif, exifLength};
    h->orientation = ReadExifOrientation(exif, exifLength);
  }
  png_textp texts = nullptr;
  const int textCount = png_get_text(png_, info_, &texts, nullptr);
  for (int i = 0; i < textCount; ++i) {
    if (texts[i].key && std::strcmp(texts[i].key, kXmpKeyword) == 0 &&
        texts[i].compression >= PNG_ITXT_COMPRESSION_NONE)
      h->xmp = {reinterpret_cast<const BYTE*>(texts[i].text), texts[i].itxt_length};
  }
  return S_OK;
}

HRESULT PngReader::Open(PngImage* image) {
  PngHeader h;
  if (const HRESULT hr = ReadHeader(&h); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(*h.format->guid);
  if (!info || h.rowBytes != RowBytes(*info, h.width)) return WINCODEC_ERR_INTERNALERROR;
  passes_ = h.passes;
  image->width = h.width;
  image->height = h.height;
  image->format = h.format;
  image->interlaced = h.passes > 1;
  image->rowBytes = h.rowBytes;
  if (h.ppmX && h.ppmY) {
    image->dpiX = DpiFromPixelsPerMetre(h.ppmX);
    image->dpiY = DpiFromPixelsPerMetre(h.ppmY);
  }
  image->palette.clear();
  for (int i = 0; i < h.colorCount; ++i) {
    const BYTE alpha = i < h.alphaCount ? h.alphas[i] : 0xFF;
    const png_color& c = h.colors[i];
    image->palette.push_back(WICColor{alpha} << 24 | WICColor{c.red} << 16 | WICColor{c.green} << 8 | c.blue);
  }
  image->profiles.clear();
  if (h.icc && h.iccLength) {
    image->profiles.emplace_back(h.icc, h.icc + h.iccLength);
  } else if (h.stated.gamma > 0) {
    IccProfile profile;
    // A profile that cannot be made leaves the samples as they are, unexplained.
    if (SUCCEEDED(MakeStatedProfile(h.stated, &profile))) image->profiles.push_back(std::move(profile));
  }
  image->pq = h.pq;
  image->orientation = h.orientation != 0 ? h.orientation : kOrientationNormal;
  image->metadata = FrameMetadata{};
  // A malformed block costs only itself.
  if (!h.exif.empty() && FAILED(ReadExifBlock(h.exif, &image->metadata.exif)))
    image->metadata.exif = ExifTree{};
  image->metadata.AddXmp(h.xmp);
  return S_OK;
}

HRESULT PngReader::ReadRows(BYTE* rows, UINT count, size_t stride) {
  if (setjmp(png_jmpbuf(png_))) return io_.FailureOr(WINCODEC_ERR_BADIMAGE);
  for (int pass = 0; pass < passes_; ++pass) {
    for (UINT y = 0; y < count; ++y) png_read_row(png_, rows + y * stride, nullptr);
  }
  return S_OK;
}

class PngFrameDecode final : public FrameDecodeBase, private SequentialRows {
 public:
  PngFrameDecode(ComPtr<IStream> stream, uint64_t start, const PngImage& image)
      : stream_(std::move(stream)),
        start_(start),
        interlaced_(image.interlaced),
        rowBytes_(image.rowBytes),
        mostPixels_(image.mostPixels) {
    width_ = image.width;
    height_ = image.height;
    format_ = *image.format->guid;
    dpiX_ = image.dpiX;
    dpiY_ = image.dpiY;
    palette_ = image.palette;
    profiles_ = image.profiles;
    if (image.pq) statedMeaning_ = kPqMeaning;
    orientation_ = image.orientation;
    metadata_ = image.metadata;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    return CopyRows(rect, width_, FindPixelFormat(format_)->bitsPerPixel, stride, buffer);
  }

 private:
  HRESULT RestartRows() override;
  HRESULT ReadNextRows(BYTE* rows, UINT count, size_t stride) override;

  ComPtr<IStream> stream_;
  uint64_t start_;
  bool interlaced_;
  size_t rowBytes_;
  uint64_t mostPixels_;
  ForwardReaderRows<PngReader> rows_;
};

HRESULT PngFrameDecode::RestartRows() {
  const auto open = [this](std::unique_ptr<PngReader>* opened) -> HRESULT {
    std::unique_ptr<PngReader> reader(new (std::nothrow) PngReader(stream_.get(), start_));
    if (!reader) return E_OUTOFMEMORY;
    PngImage again;
    if (const HRESULT hr = reader->Open(&again); FAILED(hr)) return hr;
    // The stream changed under us.
    if (again.width != width_ || again.height != height_ || again.rowBytes != rowBytes_) {
      return WINCODEC_ERR_BADIMAGE;
    }
    *opened = std::move(reader);
    return S_OK;
  };
  // libpng makes the passes itself.
  const auto readWhole = [this](PngReader& reader, WholeImage& image) {
    return reader.ReadRows(image.Row(0), height_, rowBytes_);
  };
  return rows_.Restart(interlaced_, rowBytes_, width_, height_, mostPixels_, open, readWhole);
}

HRESULT PngFrameDecode::ReadNextRows(BYTE* rows, UINT count, size_t stride) {
  return rows_.Next(rows, count, stride, [](PngReader& reader, BYTE* to, UINT n, size_t step) {
    return reader.ReadRows(to, n, step);
  });
}

class PngDecoder final : public RereadingDecoder {
 public:
  PngDecoder() : RereadingDecoder(GUID_ContainerFormatPng) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    PngReader reader(stream, start);
    if (const HRESULT hr = reader.Open(&image_); FAILED(hr)) return hr;
    uint64_t streamBytes = 0;
    if (const HRESULT hr = StreamSize(stream, &streamBytes); FAILED(hr)) return hr;
    image_.mostPixels = (streamBytes > start ? streamBytes - start : 0) * kMostPixelsPerByte;
    return S_OK;
  }
  UINT FrameCount() const override { return 1; }
  HRESULT CreateFrame(UINT, IWICBitmapFrameDecode** frame) override {
    if (image_.interlaced) {
      if (HRESULT hr = WholeImage::Fits(image_.rowBytes, image_.width, image_.height, image_.mostPixels);
          FAILED(hr))
        return hr;
    }
    return HandOut(MakeCom<PngFrameDecode>(stream_, start_, image_), frame);
  }

 private:
  PngImage image_;
};

}  // namespace

}  // namespace vexmora::png

namespace vexmora {

HRESULT CreatePngDecoder(IWICBitmapDecoder** decoder) { return HandOut(MakeCom<png::PngDecoder>(), decoder); }

bool LooksLikePng(const BYTE* head, size_t size) {
  return size >= sizeof(png::kSignature) && std::memcmp(head, png::kSignature, sizeof(png::kSignature)) == 0;
}

}  // namespace vexmora
