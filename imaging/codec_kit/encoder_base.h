// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A container encoder: the stream, the container palette and the state
// checks; Commit finishes the container, then commits the stream.
#pragma once

#include <vector>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

class EncoderBase : public ComObject<IWICBitmapEncoder> {
 public:
  HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption cacheOption) override;
  HRESULT GetContainerFormat(GUID* containerFormat) override;
  HRESULT GetEncoderInfo(IWICBitmapEncoderInfo** info) override;
  // WINCODEC_ERR_UNSUPPORTEDOPERATION unless a codec overrides them.
  HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) override;
  HRESULT SetThumbnail(IWICBitmapSource* thumbnail) override;
  HRESULT SetPreview(IWICBitmapSource* preview) override;
  HRESULT SetPalette(IWICPalette* palette) override;
  // WINCODEC_ERR_NOTINITIALIZED before Initialize, WINCODEC_ERR_WRONGSTATE after Commit.
  HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) override;
  HRESULT Commit() override;

 protected:
  // The codec's row gives the container format and the encoder's information.
  explicit EncoderBase(const CodecEntry& codec) : codec_(codec) {}

  // The frame and the bag of the options it reads (CreateOptionBag).
  virtual HRESULT CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) = 0;
  // Writes what follows the frames; the stream is committed after it succeeds.
  virtual HRESULT CommitContainer() = 0;

  const CodecEntry& codec_;
  ComPtr<IStream> stream_;
  std::vector<WICColor> containerPalette_;

 private:
  bool committed_ = false;
};

}  // namespace vexmora
