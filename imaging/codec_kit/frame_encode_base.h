// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What every frame encoder and container encoder share: the state checks,
// the frame's description, and WriteSource pulling the source in bands
// through the format converter.
#pragma once

#include <span>
#include <vector>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/codec_kit/frame_metadata.h"
#include "imaging/codec_kit/property_bag.h"
#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {

class FrameEncodeBase : public ComObject<IWICBitmapFrameEncode>, public IMetadataBlockSink {
 public:
  // Answers IMetadataBlockSink when the format holds any kind of block.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }
  // Checked and kept for the codec's commit; only before the pixels.
  // WINCODEC_ERR_UNSUPPORTEDOPERATION for a kind the format does not hold.
  HRESULT SetMetadataBlock(MetadataBlockKind kind, const BYTE* block, UINT size) override;

  // Reads the options through the codec's table; a bag of null gives the defaults.
  HRESULT Initialize(IPropertyBag2* encoderOptions) override;
  // Checked against the image limits.
  HRESULT SetSize(UINT width, UINT height) override;
  HRESULT SetResolution(double dpiX, double dpiY) override;
  // Replaces the format by NegotiatePixelFormat's answer, which it then writes.
  HRESULT SetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) override;
  HRESULT SetPalette(IWICPalette* palette) override;
  // Kept when SupportsThumbnail(); otherwise WINCODEC_ERR_UNSUPPORTEDOPERATION.
  HRESULT SetThumbnail(IWICBitmapSource* thumbnail) override;
  // Rows in the negotiated format; BeginPixels runs before the first.
  HRESULT WritePixels(UINT lineCount, UINT stride, UINT bufferSize, const BYTE* pixels) override;
  // Size and format default to the source's when not set; converts when the
  // source's format differs from the negotiated one; bands of BandHeight() rows.
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override;
  // WINCODEC_ERR_WRONGSTATE unless every row was written; then CommitFrame.
  HRESULT Commit() override;

  bool committed() const { return committed_; }

 protected:
  explicit FrameEncodeBase(std::span<const OptionSpec> options) : optionSpecs_(options) {}

  virtual GUID NegotiatePixelFormat(const GUID& requested) = 0;
  virtual bool SupportsThumbnail() const { return false; }
  // Bit (1 << kind) for each MetadataBlockKind the format holds.
  virtual DWORD MetadataKindsHeld() const { return 0; }
  virtual HRESULT BeginPixels() { return S_OK; }
  // Before the first row of a WriteSource that covers the whole frame: area
  // of pixels (in the negotiated format) may be read in any order first.
  virtual HRESULT LookAhead(IWICBitmapSource* /*pixels*/, const WICRect& /*area*/) { return S_OK; }
  virtual HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) = 0;
  virtual HRESULT CommitFrame() = 0;
  virtual UINT BandHeight() const { return 64; }

  std::span<const OptionSpec> optionSpecs_;
  EncoderOptions options_;
  UINT width_ = 0;
  UINT height_ = 0;
  double dpiX_ = 96.0;
  double dpiY_ = 96.0;
  GUID format_ = GUID_WICPixelFormatDontCare;
  const PixelFormatInfo* formatInfo_ = nullptr;
  std::vector<WICColor> palette_;
  std::vector<IccProfile> profiles_;
  ComPtr<IWICBitmapSource> thumbnail_;
  FrameMetadata metadata_;
  UINT rowsWritten_ = 0;

 private:
  HRESULT CheckOpen() const;
  HRESULT ChoosePalette(IWICBitmapSource* source, const GUID& sourceFormat);

  bool initialized_ = false;
  bool begun_ = false;
  bool committed_ = false;
};

// A container encoder: the stream, the container palette and the state
// checks; Commit finishes the container, then commits the stream.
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
