// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the TIFF decoder and encoder share: libtiff opened over our stream
// with its messages kept on the handle, and the table of pixel formats that
// map one to one onto TIFF sample layouts.
//
// References: TIFF Revision 6.0 (Adobe, 1992); Adobe Photoshop TIFF Technical
// Notes (2002) for SampleFormat 3 with 16-bit halves and predictor 3;
// BigTIFF (libtiff.org, 2008); libtiff 4.5 (TIFFClientOpenExt, TIFFOpenOptions).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/com/interfaces.h"
#include "imaging/io/library_stream.h"

namespace vexmora::tiff {

// The largest single buffer, ours or libtiff's, for one strip or tile.
inline constexpr tmsize_t kTiffMaxBlockBytes = tmsize_t{256} << 20;

// libtiff over an IStream. Errors and warnings go to this object, never to
// libtiff's process-wide handlers; the last error stays for diagnosis.
class TiffHandle {
 public:
  // mode is libtiff's: "r" to read, "w" (classic) or "w8" (BigTIFF) to write.
  // When libtiff refuses, why (if given) receives its message.
  static HRESULT Open(IStream* stream, const char* mode, std::unique_ptr<TiffHandle>* handle,
                      std::string* why = nullptr);
  ~TiffHandle();
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFF* tif() const { return tif_; }
  const std::string& LastError() const { return lastError_; }
  // Keeps a reason of our own, for refusals libtiff did not report.
  void Note(std::string message) { lastError_ = std::move(message); }
  // The code for a libtiff call that failed: the stream's own when a read
  // or write of ours failed, otherwise fallback.
  HRESULT Failure(HRESULT fallback) const { return io_.FailureOr(fallback); }
  // S_OK until a read or write of the stream failed, whatever libtiff made of it.
  HRESULT StreamFailure() const { return io_.failure(); }
  // Flushes and closes a handle opened for writing; S_OK when all of it reached the stream.
  HRESULT Finish();

 private:
  TiffHandle(IStream* stream, ULONGLONG start) : io_(stream, start) {}
  static int OnError(TIFF*, void* self, const char* module, const char* format, va_list args);
  static int OnWarning(TIFF*, void* self, const char* module, const char* format, va_list args);
  static tmsize_t ReadProc(thandle_t self, void* buffer, tmsize_t size);
  static tmsize_t WriteProc(thandle_t self, void* buffer, tmsize_t size);
  static toff_t SeekProc(thandle_t self, toff_t offset, int whence);
  static int CloseProc(thandle_t self);
  static toff_t SizeProc(thandle_t self);

  LibraryStream io_;  // the owner of this handle keeps the stream alive
  TIFF* tif_ = nullptr;
  std::string lastError_;
};

enum class TiffColor : uint8_t { Gray, Palette, Rgb, Cmyk };
enum class TiffAlpha : uint8_t { None, Straight, Premultiplied };

// Gray and palette: 1; RGB: 3; CMYK: 4.
uint16_t ColorSamplesOf(TiffColor color);

// One pixel format with the TIFF tags that store it without conversion.
struct TiffPixelLayout {
  GUID format;
  TiffColor color;
  uint16_t bitsPerSample;
  uint16_t sampleFormat;  // SAMPLEFORMAT_UINT or SAMPLEFORMAT_IEEEFP
  TiffAlpha alpha;

  uint16_t ColorSamples() const;
  uint16_t SamplesPerPixel() const { return ColorSamples() + (alpha == TiffAlpha::None ? 0 : 1); }
  uint16_t Photometric() const;
};

// The layout that stores format as it is, or null.
const TiffPixelLayout* FindTiffLayout(const GUID& format);

// The stored layout nearest to a colour model at a depth: gray and palette
// keep 1, 2 and 4 bits (3 goes to 4), other integers go to 8 or 16 bits,
// floats keep 16 (half) or go to 32 bits; alpha over gray widens to RGB.
// Null when there is none (float CMYK, palette of more than 8 bits).
const TiffPixelLayout* NearestTiffLayout(TiffColor color, TiffAlpha alpha, bool isFloat, unsigned bits);

}  // namespace vexmora::tiff
