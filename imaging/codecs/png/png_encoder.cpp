// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The PNG encoder: one frame, written row by row through libpng as the rows
// arrive; an interlaced image is held until the frame's commit, as Adam7
// passes need every row. A source of BT.2100 PQ codes written at 16 bits
// becomes an HDR PNG, with cICP, cLLi and an ICC profile (png_hdr.h).
//
// References:
//   PNG (Third Edition), W3C Recommendation: https://www.w3.org/TR/png-3/
//   libpng 1.6 manual (libpng-manual.txt): http://www.libpng.org/pub/png/libpng-manual.txt

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imaging/codec_kit/property_bag.h"
#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/png/png_common.h"
#include "imaging/codecs/png/png_hdr.h"
#include "imaging/pixels/color_meaning.h"

namespace vexmora::png {
namespace {

constexpr OptionSpec kPngOptions[] = {
    {L"CompressionQuality", VT_R4, 0.0, 1.0, 6.0 / 9.0},  // zlib's own default level
    {L"InterlaceOption", VT_BOOL, 0.0, 1.0, 0.0},
};

// Everything libpng needs before the first row; pointers stay the caller's.
struct PngWriteHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  const PngFormat* format = nullptr;
  bool interlaced = false;
  int compressionLevel = 6;
  png_uint_32 ppmX = 0;
  png_uint_32 ppmY = 0;
  png_color colors[256] = {};
  png_byte alphas[256] = {};
  int colorCount = 0;
  int alphaCount = 0;
  const BYTE* icc = nullptr;
  png_uint_32 iccLength = 0;
  bool pq = false;  // BT.2100 PQ samples: a cICP chunk says so
  std::optional<std::array<BYTE, 8>> cll;
  std::vector<BYTE> exif;  // the TIFF structure eXIf holds
  std::vector<BYTE> xmp;
};

// A PNG holds a profile of its own colour space only (libpng refuses an RGB
// profile on a gray image, and then writes no colour chunk at all).
bool ProfileFitsColorType(const std::vector<BYTE>& profile, int colorType) {
  constexpr size_t kSpaceOffset = 16;  // the ICC header's data colour space
  if (profile.size() < kSpaceOffset + 4) return false;
  const std::string space(profile.begin() + kSpaceOffset, profile.begin() + kSpaceOffset + 4);
  return space == ((colorType & PNG_COLOR_MASK_COLOR) ? "RGB " : "GRAY");
}

// libpng predates cICP and cLLi: both go as unknown chunks, ahead of PLTE and IDAT.
void SetHdrChunks(png_structp png, png_infop info, const PngWriteHeader& h) {
  png_unknown_chunk chunks[2] = {};
  std::array<BYTE, 8> cll = h.cll.value_or(std::array<BYTE, 8>{});
  std::memcpy(chunks[0].name, kCicpName, sizeof(kCicpName));
  chunks[0].data = const_cast<BYTE*>(kCicpPq.data());
  chunks[0].size = kCicpPq.size();
  std::memcpy(chunks[1].name, kCllName, sizeof(kCllName));
  chunks[1].data = cll.data();
  chunks[1].size = cll.size();
  const int count = h.cll ? 2 : 1;
  for (int i = 0; i < count; ++i) chunks[i].location = PNG_HAVE_IHDR;
  // cICP is marked unsafe to copy; libpng writes such a chunk only when told to keep it.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>(kCicpName), 1);
  png_set_unknown_chunks(png, info, chunks, count);
  for (int i = 0; i < count; ++i) png_set_unknown_chunk_location(png, info, i, PNG_HAVE_IHDR);
}

class PngWriter {
 public:
  explicit PngWriter(IStream* stream) : stream_(stream) {}
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  HRESULT Start(const PngWriteHeader& header);
  // The next count rows (all of them, for an interlaced image).
  HRESULT WriteRows(const BYTE* rows, UINT count, size_t stride);
  HRESULT Finish();

 private:
  // libpng cannot go on after an error.
  HRESULT Broken() const { return io_.FailureOr(WINCODEC_ERR_WRONGSTATE); }

  IStream* stream_;  // the frame's, which it keeps alive
  LibraryStream io_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passes_ = 1;
  bool failed_ = false;
};

HRESULT PngWriter::Start(const PngWriteHeader& h) {
  ULONGLONG start = 0;
  if (const HRESULT hr = stream_->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
  io_ = LibraryStream(stream_, start);
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io_, PngOnError, PngOnWarning);
  if (!png_) return E_OUTOFMEMORY;
  info_ = png_create_info_struct(png_);
  if (!info_) return E_OUTOFMEMORY;
  if (setjmp(png_jmpbuf(png_))) {
    failed_ = true;
    return io_.FailureOr(WINCODEC_ERR_INTERNALERROR);
  }
  png_set_write_fn(png_, &io_, PngOnWrite, PngOnFlush);
  // A profile libpng finds malformed is left out rather than failing the image.
  png_set_benign_errors(png_, 1);
  png_set_IHDR(png_, info_, h.width, h.height, h.format->bitDepth, h.format->colorType,
               h.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png_, h.compressionLevel);
  if (h.colorCount) png_set_PLTE(png_, info_, h.colors, h.colorCount);
  if (h.alphaCount) png_set_tRNS(png_, info_, h.alphas, h.alphaCount, nullptr);
  if (h.ppmX && h.ppmY) png_set_pHYs(png_, info_, h.ppmX, h.ppmY, PNG_RESOLUTION_METER);
  if (h.icc) png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE, h.icc, h.iccLength);
  // SDR samples are sRGB unless a profile says otherwise (one libpng refused
  // says nothing): an sRGB chunk says so, with the gAMA and cHRM that
  // readers without sRGB support take.
  if (!h.pq && !png_get_valid(png_, info_, PNG_INFO_iCCP))
    png_set_sRGB_gAMA_and_cHRM(png_, info_, PNG_sRGB_INTENT_PERCEPTUAL);
  if (h.pq) SetHdrChunks(png_, info_, h);
  // libpng copies both, and writes them before the pixels.
  if (!h.exif.empty())
    png_set_eXIf_1(png_, info_, static_cast<png_uint_32>(h.exif.size()), const_cast<BYTE*>(h.exif.data()));
  png_text xmp{};
  // libpng measures the text itself, up to its terminating null.
  const std::string xmpText(h.xmp.begin(), h.xmp.end());
  if (!h.xmp.empty()) {
    xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    xmp.key = const_cast<char*>(kXmpKeyword);
    xmp.text = const_cast<char*>(xmpText.c_str());
    xmp.itxt_length = h.xmp.size();
    xmp.lang = const_cast<char*>("");
    xmp.lang_key = const_cast<char*>("");
    png_set_text(png_, info_, &xmp, 1);
  }
  png_write_info(png_, info_);
  // libpng would write eXIf again after the pixels.
  png_free_data(png_, info_, PNG_FREE_EXIF, -1);
  if (h.format->bitDepth == 16) png_set_swap(png_);
  if (h.format->bitDepth == 8 && (h.format->colorType & PNG_COLOR_MASK_COLOR) &&
      h.format->colorType != PNG_COLOR_TYPE_PALETTE) {
    png_set_bgr(png_);
  }
  if (h.interlaced) passes_ = png_set_interlace_handling(png_);
  return S_OK;
}

HRESULT PngWriter::WriteRows(const BYTE* rows, UINT count, size_t stride) {
  if (failed_) return Broken();
  if (setjmp(png_jmpbuf(png_))) {
    failed_ = true;
    return io_.FailureOr(WINCODEC_ERR_INTERNALERROR);
  }
  for (int pass = 0; pass < passes_; ++pass) {
    for (UINT y = 0; y < count; ++y) png_write_row(png_, rows + y * stride);
  }
  return S_OK;
}

HRESULT PngWriter::Finish() {
  if (failed_) return Broken();
  if (setjmp(png_jmpbuf(png_))) {
    failed_ = true;
    return io_.FailureOr(WINCODEC_ERR_INTERNALERROR);
  }
  png_write_end(png_, info_);
  return S_OK;
}

class PngFrameEncode final : public FrameEncodeBase {
 public:
  explicit PngFrameEncode(ComPtr<IStream> stream)
      : FrameEncodeBase(kPngOptions), stream_(std::move(stream)), writer_(stream_.get()) {}

 protected:
  // Notes whether the source's pixels are BT.2100 PQ codes.
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override;
  GUID NegotiatePixelFormat(const GUID& requested) override;
  // An HDR image's light levels, from a pass over it.
  HRESULT LookAhead(IWICBitmapSource* pixels, const WICRect& area) override;
  HRESULT BeginPixels() override;
  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override;
  HRESULT CommitFrame() override;
  // PNG has no place for IPTC.
  DWORD MetadataKindsHeld() const override { return 1u << MetadataBlockExif | 1u << MetadataBlockXmp; }

 private:
  // PQ codes at 16 bits make an HDR PNG; fewer bits would band.
  bool WritesPq() const {
    return sourceIsPq_ &&
           (format() == GUID_WICPixelFormat48bppRGB || format() == GUID_WICPixelFormat64bppRGBA);
  }

  ComPtr<IStream> stream_;
  PngWriter writer_;
  bool sourceIsPq_ = false;
  std::optional<LightLevels> levels_;
  std::vector<BYTE> pqProfile_;
  bool interlaced_ = false;
  size_t rowBytes_ = 0;
  std::vector<BYTE> image_;  // an interlaced image, whole
};

class PngEncoder final : public SingleFrameEncoder {
 public:
  PngEncoder() : SingleFrameEncoder(PngCodec()) {}

 protected:
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (const HRESULT hr = CreateOptionBag(kPngOptions, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<PngFrameEncode>(stream_);
    return S_OK;
  }
};

HRESULT PngFrameEncode::WriteSource(IWICBitmapSource* source, WICRect* rect) {
  ColorMeaning meaning;
  if (rowsWritten() == 0) {
    sourceIsPq_ =
        source && SUCCEEDED(ColorMeaningOfSource(source, &meaning)) && meaning.transfer == Transfer::Pq;
  }
  return FrameEncodeBase::WriteSource(source, rect);
}

HRESULT PngFrameEncode::LookAhead(IWICBitmapSource* pixels, const WICRect& area) {
  if (!WritesPq()) return S_OK;
  constexpr UINT kBandRows = 64;
  const UINT stride = RowBytes(*formatInfo(), static_cast<UINT>(area.Width));
  std::vector<BYTE> band;
  try {
    band.resize(size_t{stride} * kBandRows);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  LightLevelMeter meter;
  for (INT y = 0; y < area.Height; y += kBandRows) {
    const UINT rows = std::min<UINT>(kBandRows, static_cast<UINT>(area.Height - y));
    const WICRect rect{area.X, area.Y + y, area.Width, static_cast<INT>(rows)};
    if (HRESULT hr = pixels->CopyPixels(&rect, stride, stride * rows, band.data()); FAILED(hr)) return hr;
    meter.AddRows(band.data(), rows, stride, static_cast<UINT>(area.Width), formatInfo()->ChannelCount());
  }
  levels_ = meter.Result();
  return S_OK;
}

GUID PngFrameEncode::NegotiatePixelFormat(const GUID& requested) {
  if (FindPngFormat(requested)) return requested;
  const PixelFormatInfo* info = FindPixelFormat(requested);
  if (!info) return GUID_WICPixelFormat32bppBGRA;
  const bool deep = info->bitsPerChannel > 8;
  if (info->ChannelCount() == 1 && info->channels[0] == 'K') {
    return deep ? GUID_WICPixelFormat16bppGray : GUID_WICPixelFormat8bppGray;
  }
  if (info->HasAlpha()) return deep ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA;
  return deep ? GUID_WICPixelFormat48bppRGB : GUID_WICPixelFormat24bppBGR;
}

HRESULT PngFrameEncode::BeginPixels() {
  PngWriteHeader h;
  h.width = width();
  h.height = height();
  h.format = FindPngFormat(format());
  if (!h.format) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  h.interlaced = interlaced_ = options().Flag(L"InterlaceOption");
  h.compressionLevel = static_cast<int>(std::lround(options().Number(L"CompressionQuality") * 9));
  h.ppmX = PixelsPerMetreFromDpi(dpiX());
  h.ppmY = PixelsPerMetreFromDpi(dpiY());
  if (h.format->colorType == PNG_COLOR_TYPE_PALETTE) {
    if (palette().empty() || palette().size() > (1u << h.format->bitDepth)) {
      return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    h.colorCount = static_cast<int>(palette().size());
    for (int i = 0; i < h.colorCount; ++i) {
      const WICColor c = palette()[i];
      h.colors[i] = png_color{BYTE(c >> 16), BYTE(c >> 8), BYTE(c)};
      h.alphas[i] = BYTE(c >> 24);
      // tRNS ends at the last entry that is not opaque.
      if (h.alphas[i] != 0xFF) h.alphaCount = i + 1;
    }
  }
  if (WritesPq()) {
    h.pq = true;
    if (levels_) h.cll = CllData(*levels_);
    if (profiles().empty()) {
      if (HRESULT hr = MakePqProfile(&pqProfile_); FAILED(hr)) return hr;
      h.icc = pqProfile_.data();
      h.iccLength = static_cast<png_uint_32>(pqProfile_.size());
    }
  }
  if (!profiles().empty() && ProfileFitsColorType(profiles().front(), h.format->colorType)) {
    h.icc = profiles().front().data();
    h.iccLength = static_cast<png_uint_32>(profiles().front().size());
  }
  ExifTree exif = metadata().exif;
  exif.SetPixelDimensions(width(), height());
  exif.primary.Remove(exif_tag::kOrientation);  // PNG pixels come upright
  h.exif = WriteExifBlock(exif);
  h.xmp = metadata().xmp;
  rowBytes_ = RowBytes(*formatInfo(), width());
  if (interlaced_) {
    try {
      image_.resize(rowBytes_ * height());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return writer_.Start(h);
}

HRESULT PngFrameEncode::WriteRows(const BYTE* rows, UINT lineCount, UINT stride) {
  if (!interlaced_) return writer_.WriteRows(rows, lineCount, stride);
  for (UINT y = 0; y < lineCount; ++y) {
    std::memcpy(image_.data() + (rowsWritten() + y) * rowBytes_, rows + static_cast<size_t>(y) * stride,
                rowBytes_);
  }
  return S_OK;
}

HRESULT PngFrameEncode::CommitFrame() {
  if (interlaced_) {
    if (const HRESULT hr = writer_.WriteRows(image_.data(), height(), rowBytes_); FAILED(hr)) return hr;
    image_ = {};
  }
  return writer_.Finish();
}

}  // namespace

}  // namespace vexmora::png

namespace vexmora {

HRESULT CreatePngEncoder(IWICBitmapEncoder** encoder) { return HandOut(MakeCom<png::PngEncoder>(), encoder); }

}  // namespace vexmora
