// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/source_base.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// A gray source whose rows cannot be made: every allocation fails.
class ExhaustedSource final : public vexmora::SourceBase<IWICBitmapSource> {
 public:
  ExhaustedSource() {
    width_ = 4;
    height_ = 2;
    format_ = GUID_WICPixelFormat8bppGray;
  }

 protected:
  HRESULT CopyRect(const WICRect&, UINT, BYTE*) override { throw std::bad_alloc(); }
};

// A decoder's failed allocation reaches the caller as a code, never as an exception.
TEST(SourceBase, AFailedAllocationInCopyRectIsOutOfMemory) {
  auto source = vexmora::MakeCom<ExhaustedSource>();
  BYTE pixels[8] = {};
  EXPECT_EQ(source->CopyPixels(nullptr, 4, sizeof pixels, pixels), E_OUTOFMEMORY);
  EXPECT_EQ(source->CopyPixels(nullptr, 4, 4, pixels), WINCODEC_ERR_INSUFFICIENTBUFFER)
      << "the arguments are checked first";
}

}  // namespace
