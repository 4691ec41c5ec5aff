// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What every frame encoder shares: the state checks, the frame's
// description, and WriteSource pulling the source in bands through the
// format converter.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

  bool committed() const { return state_ == State::Committed; }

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

  // What the frame was given, for the codec's BeginPixels, WriteRows and CommitFrame.
  const EncoderOptions& options() const { return options_; }
  UINT width() const { return width_; }
  UINT height() const { return height_; }
  double dpiX() const { return dpiX_; }
  double dpiY() const { return dpiY_; }
  const GUID& format() const { return format_; }  // the negotiated one
  const PixelFormatInfo* formatInfo() const { return formatInfo_; }
  const std::vector<WICColor>& palette() const { return palette_; }
  const std::vector<IccProfile>& profiles() const { return profiles_; }
  IWICBitmapSource* thumbnail() const { return thumbnail_.get(); }
  const FrameMetadata& metadata() const { return metadata_; }
  void DropThumbnail() { thumbnail_ = nullptr; }
  void ReplacePalette(std::vector<WICColor> colors) { palette_ = std::move(colors); }
  UINT rowsWritten() const { return rowsWritten_; }
  // For encoders that offer Lossless and ImageQuality: either asks for
  // every sample kept (ImageQuality at 1.0).
  bool LosslessAsked() const { return options_.Flag(L"Lossless") || options_.Number(L"ImageQuality") >= 1.0; }

 private:
  // Created -> Initialized -> Writing (the first row came) -> Committed.
  enum class State : uint8_t { Created, Initialized, Writing, Committed };

  HRESULT CheckOpen() const;
  HRESULT ChoosePalette(IWICBitmapSource* source, const GUID& sourceFormat);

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
  State state_ = State::Created;
};

}  // namespace vexmora
