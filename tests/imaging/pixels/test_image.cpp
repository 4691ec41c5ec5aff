// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/imaging/pixels/test_image.h"

#include <gtest/gtest.h>

#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::test {

// Serves pixels from memory through the bitmap source interface, and builds the images, palettes
// and conversions that tests compare. A copy first has its arguments checked, then is recorded,
// and only then meets a failure the test has set or reads the stored bytes. Formats must be ones
// FindPixelFormat knows, because its result is used unchecked. The free helpers report trouble as
// nonfatal test failures, so a test carries on after them.
TestImage::TestImage(UINT width, UINT height, const GUID& format, std::vector<BYTE> pixels,
                     std::vector<WICColor> palette)
    : width_(width),
      height_(height),
      format_(format),
      pixels_(std::move(pixels)),
      palette_(std::move(palette)) {}

HRESULT TestImage::GetSize(UINT* width, UINT* height) {
  *width = width_;
  *height = height_;
  return S_OK;
}

HRESULT TestImage::GetPixelFormat(WICPixelFormatGUID* format) {
  *format = format_;
  return S_OK;
}

// The two values differ so that code which swaps the axes or copies one to both can be noticed.
HRESULT TestImage::GetResolution(double* dpiX, double* dpiY) {
  *dpiX = 300;
  *dpiY = 150;
  return S_OK;
}

HRESULT TestImage::CopyPalette(IWICPalette* palette) {
  // An empty vector stands for an image without a palette, whatever its format.
  if (palette_.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  return palette->InitializeCustom(palette_.data(), static_cast<UINT>(palette_.size()));
}

HRESULT TestImage::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) {
  const UINT bits = FindPixelFormat(format_)->bitsPerPixel;
  WICRect r;
  // Bad arguments return here, so they are neither recorded nor hidden by a failure set through
  // FailCopyPixels. On success r holds the rectangle to copy.
  if (HRESULT hr = CheckCopyRect(rect, width_, height_, bits, stride, bufferSize, buffer, &r); FAILED(hr))
    return hr;
  // Recorded before the failure is returned, so requests() also lists the copies that were made to
  // fail.
  requests_.push_back(r);
  if (FAILED(failure_)) return failure_;
  CopyRectFromImage(pixels_.data(), RowBytes(), bits, r, stride, buffer);
  return S_OK;
}

// The qualification is needed: inside the class the plain name finds this member, which takes no
// arguments.
UINT TestImage::RowBytes() const { return vexmora::RowBytes(*FindPixelFormat(format_), width_); }

ComPtr<TestImage> MakeImage(UINT width, UINT height, const GUID& format, std::vector<BYTE> pixels,
                            std::vector<WICColor> palette) {
  const UINT rowBytes = vexmora::RowBytes(*FindPixelFormat(format), width);
  // Only records the mismatch; the image is still built from the bytes as given.
  EXPECT_EQ(pixels.size(), static_cast<size_t>(rowBytes) * height) << "test image of the wrong size";
  return MakeCom<TestImage>(width, height, format, std::move(pixels), std::move(palette));
}

ComPtr<IWICPalette> MakePalette(const std::vector<WICColor>& colors) {
  ComPtr<IWICPalette> palette;
  EXPECT_EQ(CreatePalette(palette.put()), S_OK);
  EXPECT_EQ(palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size())), S_OK);
  return palette;
}

std::vector<BYTE> ConvertAll(IWICBitmapSource* source, const GUID& format, IWICPalette* palette) {
  ComPtr<IWICFormatConverter> converter;
  EXPECT_EQ(CreateFormatConverter(converter.put()), S_OK);
  // Without dithering, and with an alpha threshold of 0.0, the result depends only on the source,
  // format and palette.
  HRESULT hr = converter->Initialize(source, format, WICBitmapDitherTypeNone, palette, 0.0,
                                     WICBitmapPaletteTypeCustom);
  EXPECT_EQ(hr, S_OK) << "Initialize to " << FindPixelFormat(format)->name;
  if (FAILED(hr)) return {};
  UINT width = 0, height = 0;
  EXPECT_EQ(converter->GetSize(&width, &height), S_OK);
  const UINT rowBytes = RowBytes(*FindPixelFormat(format), width);
  // Widened before multiplying, so a large image does not overflow 32 bits.
  std::vector<BYTE> pixels(static_cast<size_t>(rowBytes) * height);
  hr = converter->CopyPixels(nullptr, rowBytes, static_cast<UINT>(pixels.size()), pixels.data());
  EXPECT_EQ(hr, S_OK) << "CopyPixels to " << FindPixelFormat(format)->name;
  if (FAILED(hr)) return {};
  return pixels;
}

}  // namespace vexmora::test
