// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: TIFF Revision 6.0, section 2 (structure) and 7-8 (bilevel,
// gray, palette and RGB images), section 16 (CMYK), section 18 (ExtraSamples);
// libtiff 4.5 client I/O (TIFFClientOpenExt) and TIFFOpenOptions.

#include "imaging/codecs/tiff/tiff_common.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::tiff {

// After Finish, or when libtiff refused to open, tif_ is null and there is nothing left to
// release.
TiffHandle::~TiffHandle() {
  // An unfinished written file is abandoned, not flushed: its stream is never committed.
  if (tif_) TIFFCleanup(tif_);
}

HRESULT TiffHandle::Open(IStream* stream, const char* mode, std::unique_ptr<TiffHandle>* handle,
                         std::string* why) {
  if (!stream || !handle) return E_INVALIDARG;
  // The file's offsets count from where it starts in the stream.
  ULONGLONG start = 0;
  if (HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
  std::unique_ptr<TiffHandle> self(new (std::nothrow) TiffHandle(stream, start));
  if (!self) return E_OUTOFMEMORY;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return E_OUTOFMEMORY;
  // libtiff reads a directory's strip or tile offsets and byte counts into
  // two tables before any check of ours, however many blocks a few bytes of
  // header claim: each is held to half the memory budget, which leaves
  // libtiff at least a megabyte for its directory and lines.
  const uint64_t tableBytes = std::max<uint64_t>(GetImageLimits().maxMemory / 2, uint64_t{1} << 20);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<uint64_t>(
                                                   static_cast<uint64_t>(kTiffMaxBlockBytes), tableBytes)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffHandle::OnError, self.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffHandle::OnWarning, self.get());
  // 'm': no memory mapping, the stream is all there is.
  const std::string fullMode = std::string(mode) + "m";
  self->tif_ = TIFFClientOpenExt("stream", fullMode.c_str(), self.get(), &ReadProc, &WriteProc, &SeekProc,
                                 &CloseProc, &SizeProc, nullptr, nullptr, options);
  TIFFOpenOptionsFree(options);
  if (!self->tif_) {
    if (why) *why = self->lastError_;
    return self->Failure(mode[0] == 'r' ? WINCODEC_ERR_BADHEADER : WINCODEC_ERR_STREAMWRITE);
  }
  *handle = std::move(self);
  return S_OK;
}

// Closing can still write, and TIFFClose returns nothing, so a failure there shows only in
// io_.failure(), which is read after the close. The handle cannot be used again: a second call
// finds tif_ null and returns WINCODEC_ERR_WRONGSTATE.
HRESULT TiffHandle::Finish() {
  if (!tif_) return WINCODEC_ERR_WRONGSTATE;
  const bool flushed = TIFFFlush(tif_) == 1;
  TIFFClose(tif_);
  // TIFFClose freed the object; without this the destructor would free it again.
  tif_ = nullptr;
  return flushed && SUCCEEDED(io_.failure()) ? S_OK : Failure(WINCODEC_ERR_STREAMWRITE);
}

int TiffHandle::OnError(TIFF*, void* self, const char* module, const char* format, va_list args) {
  char text[512];
  // Longer messages are cut to 511 characters and the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  auto* handle = static_cast<TiffHandle*>(self);
  // Nothing may unwind through libtiff's C frames.
  try {
    handle->lastError_ = module ? std::string(module) + ": " + text : std::string(text);
  } catch (const std::bad_alloc&) {
    // An empty message is better than an earlier error's text passing for this one.
    handle->lastError_.clear();
  }
  // Nonzero tells libtiff the message is dealt with, which keeps it from the process-wide handler.
  return 1;
}

// Warnings (unknown tags and the like) do not change what we do.
int TiffHandle::OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t TiffHandle::ReadProc(thandle_t self, void* buffer, tmsize_t size) {
  size_t got = 0;
  if (size < 0 || !static_cast<TiffHandle*>(self)->io_.Read(buffer, static_cast<size_t>(size), &got))
    return -1;
  return static_cast<tmsize_t>(got);  // short at the end of the stream: libtiff sees the count
}

// A write counts in full or fails with -1; no partial count is reported.
tmsize_t TiffHandle::WriteProc(thandle_t self, void* buffer, tmsize_t size) {
  if (size < 0 || !static_cast<TiffHandle*>(self)->io_.Write(buffer, static_cast<size_t>(size))) return -1;
  return size;
}

toff_t TiffHandle::SeekProc(thandle_t self, toff_t offset, int whence) {
  const DWORD origin = whence == SEEK_CUR   ? STREAM_SEEK_CUR
                       : whence == SEEK_END ? STREAM_SEEK_END
                                            : STREAM_SEEK_SET;
  // libtiff passes negative relative moves as wrapped unsigned values.
  uint64_t position = 0;
  // A move by -4 arrives as 0xFFFFFFFFFFFFFFFC, and the cast to int64_t makes it -4 again.
  if (!static_cast<TiffHandle*>(self)->io_.Seek(static_cast<int64_t>(offset), origin, &position)) {
    return static_cast<toff_t>(-1);
  }
  return position;
}

// The stream belongs to the handle's owner, so closing the TIFF leaves it open.
int TiffHandle::CloseProc(thandle_t) { return 0; }

// The return type is unsigned and has no error value here, so a failed query reads as size 0.
toff_t TiffHandle::SizeProc(thandle_t self) {
  uint64_t size = 0;
  return static_cast<TiffHandle*>(self)->io_.Size(&size) ? size : 0;
}

uint16_t ColorSamplesOf(TiffColor color) {
  switch (color) {
    case TiffColor::Rgb:
      return 3;
    case TiffColor::Cmyk:
      return 4;
    default:
      return 1;
  }
}

uint16_t TiffPixelLayout::ColorSamples() const { return ColorSamplesOf(color); }

uint16_t TiffPixelLayout::Photometric() const {
  switch (color) {
    case TiffColor::Palette:
      return PHOTOMETRIC_PALETTE;
    case TiffColor::Rgb:
      return PHOTOMETRIC_RGB;
    case TiffColor::Cmyk:
      return PHOTOMETRIC_SEPARATED;
    default:
      return PHOTOMETRIC_MINISBLACK;
  }
}

namespace {

using C = TiffColor;
using A = TiffAlpha;
constexpr uint16_t kUint = SAMPLEFORMAT_UINT;
constexpr uint16_t kFloat = SAMPLEFORMAT_IEEEFP;

// Bits are per sample, not per pixel: 40bppCMYKAlpha is 8 bits times 5 samples. Each format, and
// each combination of the other four fields, appears once, so the order of rows does not affect a
// lookup. A combination without a row is one NearestTiffLayout answers with null.
const TiffPixelLayout kLayouts[] = {
    {GUID_WICPixelFormatBlackWhite, C::Gray, 1, kUint, A::None},
    {GUID_WICPixelFormat2bppGray, C::Gray, 2, kUint, A::None},
    {GUID_WICPixelFormat4bppGray, C::Gray, 4, kUint, A::None},
    {GUID_WICPixelFormat8bppGray, C::Gray, 8, kUint, A::None},
    {GUID_WICPixelFormat16bppGray, C::Gray, 16, kUint, A::None},
    {GUID_WICPixelFormat16bppGrayHalf, C::Gray, 16, kFloat, A::None},
    {GUID_WICPixelFormat32bppGrayFloat, C::Gray, 32, kFloat, A::None},
    {GUID_WICPixelFormat1bppIndexed, C::Palette, 1, kUint, A::None},
    {GUID_WICPixelFormat2bppIndexed, C::Palette, 2, kUint, A::None},
    {GUID_WICPixelFormat4bppIndexed, C::Palette, 4, kUint, A::None},
    {GUID_WICPixelFormat8bppIndexed, C::Palette, 8, kUint, A::None},
    {GUID_WICPixelFormat24bppRGB, C::Rgb, 8, kUint, A::None},
    {GUID_WICPixelFormat48bppRGB, C::Rgb, 16, kUint, A::None},
    {GUID_WICPixelFormat48bppRGBHalf, C::Rgb, 16, kFloat, A::None},
    {GUID_WICPixelFormat96bppRGBFloat, C::Rgb, 32, kFloat, A::None},
    {GUID_WICPixelFormat32bppRGBA, C::Rgb, 8, kUint, A::Straight},
    {GUID_WICPixelFormat32bppPRGBA, C::Rgb, 8, kUint, A::Premultiplied},
    {GUID_WICPixelFormat64bppRGBA, C::Rgb, 16, kUint, A::Straight},
    {GUID_WICPixelFormat64bppPRGBA, C::Rgb, 16, kUint, A::Premultiplied},
    {GUID_WICPixelFormat64bppRGBAHalf, C::Rgb, 16, kFloat, A::Straight},
    {GUID_WICPixelFormat64bppPRGBAHalf, C::Rgb, 16, kFloat, A::Premultiplied},
    {GUID_WICPixelFormat128bppRGBAFloat, C::Rgb, 32, kFloat, A::Straight},
    {GUID_WICPixelFormat128bppPRGBAFloat, C::Rgb, 32, kFloat, A::Premultiplied},
    {GUID_WICPixelFormat32bppCMYK, C::Cmyk, 8, kUint, A::None},
    {GUID_WICPixelFormat64bppCMYK, C::Cmyk, 16, kUint, A::None},
    {GUID_WICPixelFormat40bppCMYKAlpha, C::Cmyk, 8, kUint, A::Straight},
    {GUID_WICPixelFormat80bppCMYKAlpha, C::Cmyk, 16, kUint, A::Straight},
};

const TiffPixelLayout* FindLayout(TiffColor color, TiffAlpha alpha, uint16_t sampleFormat, unsigned bits) {
  for (const auto& layout : kLayouts) {
    if (layout.color == color && layout.alpha == alpha && layout.sampleFormat == sampleFormat &&
        layout.bitsPerSample == bits) {
      return &layout;
    }
  }
  return nullptr;
}

}  // namespace

// Only an exact GUID match counts: a BGR format gets null although an RGB row has the same depth.
const TiffPixelLayout* FindTiffLayout(const GUID& format) {
  for (const auto& layout : kLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// Alpha is settled first, because it can change the colour model and so the depths allowed. Gray
// with straight alpha at 4 bits becomes RGB, loses the sub-byte choice and ends as 8-bit
// 32bppRGBA.
const TiffPixelLayout* NearestTiffLayout(TiffColor color, TiffAlpha alpha, bool isFloat, unsigned bits) {
  if (alpha != TiffAlpha::None) {
    if (color == TiffColor::Palette) return nullptr;
    if (color == TiffColor::Gray) color = TiffColor::Rgb;       // there is no gray with alpha
    if (color == TiffColor::Cmyk) alpha = TiffAlpha::Straight;  // nor premultiplied CMYK: kept as stored
  }
  // Any float depth but 16 looks for 32 bits, so 24-bit floats widen. Palette and CMYK have no
  // float rows and give null.
  if (isFloat) return FindLayout(color, alpha, kFloat, bits == 16 ? 16 : 32);
  if (color == TiffColor::Palette && bits > 8) return nullptr;
  const bool keepsSubByte =
      alpha == TiffAlpha::None && (color == TiffColor::Gray || color == TiffColor::Palette);
  // Gray without alpha at 3 bits rounds up to 4, at 6 goes to 8 and at 12 to 16. Integers deeper
  // than 16 bits also get 16, so the result can be shallower than the source.
  const unsigned stored = keepsSubByte && bits <= 4 ? std::bit_ceil(bits) : bits <= 8 ? 8 : 16;
  return FindLayout(color, alpha, kUint, stored);
}

}  // namespace vexmora::tiff
