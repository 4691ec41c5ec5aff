// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What every decoded frame and container decoder share: the frame's
// description, palette and pixels as every held source answers them, its
// profiles, and the usual answers for what most formats lack.
#pragma once

#include <optional>
#include <vector>

#include "imaging/codec_kit/frame_metadata.h"
#include "imaging/com/com_object.h"
#include "imaging/com/interfaces.h"
#include "imaging/com/orientation.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/frame_timing.h"
#include "imaging/pixels/source_base.h"

namespace vexmora {

class FrameDecodeBase : public SourceBase<IWICBitmapFrameDecode, IWICBitmapSource>,
                        public IColorMeaningSource,
                        public IMetadataBlockSource,
                        public IOrientedFrame,
                        public IFrameTiming {
 public:
  // Answers IColorMeaningSource and IOrientedFrame besides the frame's own
  // interfaces, IMetadataBlockSource when the codec set metadata_, and
  // IFrameTiming for a frame of an animation.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return SourceBase::AddRef(); }
  ULONG Release() override { return SourceBase::Release(); }
  // statedMeaning_ when the codec set one, else what the format, profiles
  // and EXIF ColorSpace say.
  HRESULT GetColorMeaning(ColorMeaning* meaning) override;
  HRESULT GetMetadataBlock(MetadataBlockKind kind, DWORD options, UINT size, BYTE* block,
                           UINT* actual) override;
  HRESULT GetOmissions(DWORD* omitted) override;
  // orientation_: how the codec found the stored pixels are to be shown.
  HRESULT GetOrientation(UINT* orientation) override;
  HRESULT GetFrameTiming(FrameTiming* timing) override;

  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
  // WINCODEC_ERR_CODECNOTHUMBNAIL unless a codec overrides it.
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override;

 protected:
  std::vector<IccProfile> profiles_;
  UINT exifColorSpace_ = 0;  // 0: the container has none
  std::optional<ColorMeaning> statedMeaning_;
  // Set, even when empty, by the codecs whose format holds metadata.
  std::optional<FrameMetadata> metadata_;
  UINT orientation_ = kOrientationNormal;
  std::optional<FrameTiming> timing_;  // an animation's frame
};

// A container decoder with the usual answers for what most formats lack.
class DecoderBase : public ComObject<IWICBitmapDecoder> {
 public:
  HRESULT GetContainerFormat(GUID* containerFormat) override;
  // WINCODEC_ERR_PALETTEUNAVAILABLE unless containerPalette_ holds colours.
  HRESULT CopyPalette(IWICPalette* palette) override;
  // WINCODEC_ERR_UNSUPPORTEDOPERATION: profiles belong to frames.
  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
  // WINCODEC_ERR_UNSUPPORTEDOPERATION and WINCODEC_ERR_CODECNOTHUMBNAIL, empty results.
  HRESULT GetPreview(IWICBitmapSource** preview) override;
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override;

 protected:
  explicit DecoderBase(const GUID& containerFormat) : containerFormat_(containerFormat) {}

  GUID containerFormat_;
  std::vector<WICColor> containerPalette_;
};

}  // namespace vexmora
