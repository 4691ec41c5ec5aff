// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A bitmap source over a byte vector that records what it is asked for and
// can be told to fail, and the conversions the tests share.
#pragma once

#include <vector>

#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"

namespace vexmora::test {

class TestImage final : public ComObject<IWICBitmapSource> {
 public:
  // Rows of pixels are tightly packed (rounded up to whole bytes).
  TestImage(UINT width, UINT height, const GUID& format, std::vector<BYTE> pixels,
            std::vector<WICColor> palette = {});

  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT GetResolution(double* dpiX, double* dpiY) override;
  HRESULT CopyPalette(IWICPalette* palette) override;
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override;

  UINT RowBytes() const;
  const std::vector<WICColor>& palette() const { return palette_; }
  const std::vector<WICRect>& requests() const { return requests_; }
  void FailCopyPixels(HRESULT hr) { failure_ = hr; }

 private:
  UINT width_, height_;
  GUID format_;
  std::vector<BYTE> pixels_;
  std::vector<WICColor> palette_;
  std::vector<WICRect> requests_;
  HRESULT failure_ = S_OK;
};

ComPtr<TestImage> MakeImage(UINT width, UINT height, const GUID& format, std::vector<BYTE> pixels,
                            std::vector<WICColor> palette = {});

ComPtr<IWICPalette> MakePalette(const std::vector<WICColor>& colors);

// The whole source converted to format, rows tightly packed; fails the test
// (and returns nothing) when the conversion does.
std::vector<BYTE> ConvertAll(IWICBitmapSource* source, const GUID& format, IWICPalette* palette = nullptr);

}  // namespace vexmora::test
