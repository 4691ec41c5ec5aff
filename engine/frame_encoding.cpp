// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One frame into the open session: options, size, resolution, pixel format,
// palette, colour contexts, pixels and thumbnail.
#include <array>
#include <vector>

#include "engine/frame_orientation.h"
#include "engine/wic_transcoder.h"
#include "imaging/com/orientation.h"
#include "imaging/com/pixel_format_guids.h"

namespace {

// Every frame gets the first four options, in this order; the fifth only
// when a TIFF compression other than the default was asked for, so an
// encoder that does not offer it sees what it always saw.
constexpr UINT kBaseOptionCount = 4;
constexpr UINT kMaxOptionCount = 5;
using OptionDescriptions = std::array<PROPBAG2, kMaxOptionCount>;
using OptionValues = std::array<VARIANT, kMaxOptionCount>;

OptionDescriptions DescribeOptions() {
  constexpr struct {
    const wchar_t* name;
    VARTYPE type;
  } kOptions[kMaxOptionCount] = {
      {L"ImageQuality", VT_R4},     {L"CompressionQuality", VT_R4},     {L"Lossless", VT_BOOL},
      {L"BitmapTransform", VT_UI1}, {L"TiffCompressionMethod", VT_UI1},
  };
  OptionDescriptions descriptions{};
  for (UINT i = 0; i < kMaxOptionCount; ++i) {
    descriptions[i].dwType = PROPBAG2_TYPE_DATA;
    descriptions[i].vt = kOptions[i].type;
    descriptions[i].pstrName = kOptions[i].name;
  }
  return descriptions;
}

OptionValues OptionValuesOf(float imageQuality, float compressionQuality, VARIANT_BOOL lossless,
                            WICBitmapTransformOptions transform, TiffCompressionMethod tiffCompression) {
  OptionValues values;
  for (VARIANT& value : values) VariantInit(&value);
  values[0].vt = VT_R4;
  values[0].fltVal = imageQuality;
  values[1].vt = VT_R4;
  values[1].fltVal = compressionQuality;
  values[2].vt = VT_BOOL;
  values[2].boolVal = lossless;
  values[3].vt = VT_UI1;
  values[3].bVal = transform;
  values[4].vt = VT_UI1;
  values[4].bVal = tiffCompression;
  return values;
}

// The source's own palette, else one of colorCount colours computed from its
// pixels, with no transparent entry.
HRESULT MakePalette(IWICImagingFactory* factory, IWICBitmapSource* source, UINT colorCount,
                    ComPtr<IWICPalette>& palette) {
  HRESULT hr = factory->CreatePalette(palette.put());
  if (FAILED(hr)) return hr;
  if (SUCCEEDED(source->CopyPalette(palette.get()))) return S_OK;
  return palette->InitializeFromBitmap(source, colorCount, FALSE);
}

// Carries a decoded frame's colour contexts over; any other source has none.
HRESULT CarryColorContexts(IWICImagingFactory* factory, const ComPtr<IWICBitmapSource>& source,
                           IWICBitmapFrameEncode* frameEncoder) {
  ComPtr<IWICBitmapFrameDecode> decodedFrame;
  source.As(decodedFrame);
  if (!decodedFrame) return S_OK;
  UINT count = 0;
  if (FAILED(decodedFrame->GetColorContexts(0, nullptr, &count)) || count == 0) return S_OK;

  std::vector<ComPtr<IWICColorContext>> contexts(count);
  std::vector<IWICColorContext*> array(count);
  for (UINT i = 0; i < count; ++i) {
    const HRESULT hr = factory->CreateColorContext(contexts[i].put());
    if (FAILED(hr)) return hr;
    array[i] = contexts[i].get();
  }
  UINT actual = 0;
  const HRESULT hr = decodedFrame->GetColorContexts(count, array.data(), &actual);
  if (FAILED(hr)) return hr;
  frameEncoder->SetColorContexts(actual, array.data());  // a frame without its profile is still a frame
  return S_OK;
}

}  // namespace

UINT PaletteColorCount(const GUID& pixelFormat) {
  if (pixelFormat == GUID_WICPixelFormat1bppIndexed) return 2;
  if (pixelFormat == GUID_WICPixelFormat2bppIndexed) return 4;
  if (pixelFormat == GUID_WICPixelFormat4bppIndexed) return 16;
  if (pixelFormat == GUID_WICPixelFormat8bppIndexed) return 256;
  return 0;
}

HRESULT CWicTranscoder::AddFrame(ComPtr<IWICBitmapSource> source, ComPtr<IWICBitmapSource> thumbnail) {
  if (!source) return E_INVALIDARG;
  if (!m_encoderReady) return E_UNEXPECTED;
  ComPtr<IWICBitmapFrameDecode> decodedFrame;
  source.As(decodedFrame);
  if (decodedFrame) return AddDecodedFrame(decodedFrame);
  return AddBitmapFrame(source, thumbnail);
}

HRESULT CWicTranscoder::AddDecodedFrame(ComPtr<IWICBitmapFrameDecode> decodedFrame) {
  ComPtr<IWICBitmapFrameEncode> frameEncoder;
  const HRESULT hr = EncodeFrame(decodedFrame, nullptr, frameEncoder);
  if (FAILED(hr)) return hr;
  // The frame's own thumbnail, when its decoder has one; a frame goes without.
  // It is turned with the frame's pixels.
  ComPtr<IWICBitmapSource> thumbnail;
  decodedFrame->GetThumbnail(thumbnail.put());
  if (thumbnail && SUCCEEDED(vexmora::TurnUpright(m_factory.get(), m_pixelTurn, thumbnail)))
    frameEncoder->SetThumbnail(thumbnail.get());
  return frameEncoder->Commit();
}

HRESULT CWicTranscoder::AddBitmapFrame(ComPtr<IWICBitmapSource> source, ComPtr<IWICBitmapSource> thumbnail) {
  ComPtr<IWICBitmapFrameEncode> frameEncoder;
  const HRESULT hr = EncodeFrame(source, thumbnail, frameEncoder);
  if (FAILED(hr)) return hr;
  return frameEncoder->Commit();
}

HRESULT CWicTranscoder::EncodeFrame(ComPtr<IWICBitmapSource> source, ComPtr<IWICBitmapSource> thumbnail,
                                    ComPtr<IWICBitmapFrameEncode>& frameEncoder) {
  OptionDescriptions descriptions = DescribeOptions();
  ComPtr<IWICComponentFactory> componentFactory;
  m_factory.As(componentFactory);
  if (!componentFactory) return E_FAIL;
  // The options are checked on a scratch bag before any frame exists.
  ComPtr<IPropertyBag2> scratch;
  const UINT optionCount = kBaseOptionCount + (m_tiffCompression != TiffCompressionDefault ? 1 : 0);
  componentFactory->CreateEncoderPropertyBag(descriptions.data(), optionCount, scratch.put());
  if (!scratch) return E_FAIL;
  // How the source's stored pixels are shown goes to the encoder as its transform.
  const WICBitmapTransformOptions transform =
      vexmora::TransformForOrientation(vexmora::OrientationOf(source.get()));
  OptionValues values =
      OptionValuesOf(m_imageQuality, m_compressionQuality, m_lossless, transform, m_tiffCompression);
  if (FAILED(scratch->Write(optionCount, descriptions.data(), values.data()))) return E_FAIL;
  scratch.reset();

  ComPtr<IPropertyBag2> options;
  HRESULT hr = m_encoder->CreateNewFrame(frameEncoder.put(), options.put());
  if (FAILED(hr)) return hr;
  // An option this container does not offer does not stop the frame.
  options->Write(optionCount, descriptions.data(), values.data());
  // A target that cannot state the orientation gets the pixels turned upright.
  m_pixelTurn = transform == WICBitmapTransformRotate0 || EncoderStatesTransform(options.get(), transform)
                    ? WICBitmapTransformRotate0
                    : transform;
  hr = frameEncoder->Initialize(options.get());
  if (FAILED(hr)) return hr;
  options.reset();
  ComPtr<IWICBitmapSource> shown = source;
  hr = vexmora::TurnUpright(m_factory.get(), m_pixelTurn, shown);
  if (FAILED(hr)) return hr;

  UINT width = 0;
  UINT height = 0;
  hr = shown->GetSize(&width, &height);
  if (FAILED(hr)) return hr;
  hr = frameEncoder->SetSize(width, height);
  if (FAILED(hr)) return hr;
  double dpiX = 0.0;
  double dpiY = 0.0;
  hr = shown->GetResolution(&dpiX, &dpiY);
  if (FAILED(hr)) return hr;
  hr = frameEncoder->SetResolution(dpiX, dpiY);
  if (FAILED(hr)) return hr;

  // Each frame asks for its own source's format, so a colour page after a
  // black-and-white one stays in colour; the encoder may answer another.
  GUID pixelFormat = GUID_NULL;
  hr = shown->GetPixelFormat(&pixelFormat);
  if (FAILED(hr)) return hr;
  // The imaging layer's HDR side, where it has one: it may ask for another
  // format and hand back the frame tone mapped or in linear light.
  ComPtr<vexmora::IHdrFrameAdapter> hdr;
  m_factory.As(hdr);
  GUID container = GUID_NULL;
  if (hdr) {
    m_encoder->GetContainerFormat(&container);
    hdr->RequestFormat(shown.get(), container, m_hdrOptions, &pixelFormat);
  }
  frameEncoder->SetPixelFormat(&pixelFormat);
  m_pixelFormat = pixelFormat;

  ComPtr<IWICBitmapSource> pixels = shown;
  vexmora::HdrFrameReport hdrReport;
  if (hdr) {
    pixels.reset();
    hr = hdr->AdaptFrame(shown.get(), container, m_pixelFormat, m_hdrOptions, pixels.put(), &hdrReport);
    if (FAILED(hr)) return hr;
    // Anything the frame loses on the way is reported.
    if (hdrReport.action != vexmora::HdrAction::None || hdrReport.alphaFlattened ||
        hdrReport.partialAlphaOpaque || hdrReport.timingDropped) {
      m_hdrReports.push_back(hdrReport);
    }
  }

  if (const UINT colorCount = PaletteColorCount(m_pixelFormat)) {
    hr = GiveFramePalette(pixels.get(), frameEncoder.get(), colorCount);
    if (FAILED(hr)) return hr;
  }
  // Pixels now in sRGB or scRGB would be misread under the source's HDR profile.
  const bool meaningKept =
      hdrReport.action == vexmora::HdrAction::None || hdrReport.action == vexmora::HdrAction::Kept;
  if (meaningKept) {
    hr = CarryColorContexts(m_factory.get(), source, frameEncoder.get());
    if (FAILED(hr)) return hr;
  }

  CarryMetadata(source, frameEncoder);

  WICRect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  hr = frameEncoder->WriteSource(pixels.get(), &rect);
  if (FAILED(hr)) return hr;
  // The frame is whole without it.
  if (thumbnail && SUCCEEDED(vexmora::TurnUpright(m_factory.get(), m_pixelTurn, thumbnail)))
    frameEncoder->SetThumbnail(thumbnail.get());
  return hr;
}

// A decoded frame's metadata blocks, as the policy leaves them, go to a
// frame encoder that takes them; what it cannot take, and a maker note the
// decoder could not hand over, is noted, never a reason to fail the frame.
void CWicTranscoder::CarryMetadata(const ComPtr<IWICBitmapSource>& source,
                                   const ComPtr<IWICBitmapFrameEncode>& frameEncoder) {
  ComPtr<IMetadataBlockSource> blocks;
  source.As(blocks);
  if (!blocks) return;
  ComPtr<IMetadataBlockSink> sink;
  frameEncoder.As(sink);
  const DWORD options = m_metadataPolicy == MetadataPolicy::Strip        ? MetadataBlockOrientationOnly
                        : m_metadataPolicy == MetadataPolicy::WithoutGps ? MetadataBlockWithoutGps
                                                                         : MetadataBlockAsRead;
  MetadataLoss loss;
  for (MetadataBlockKind kind : {MetadataBlockExif, MetadataBlockXmp, MetadataBlockIptc}) {
    UINT size = 0;
    if (FAILED(blocks->GetMetadataBlock(kind, options, 0, nullptr, &size)) || size == 0) continue;
    std::vector<BYTE> block(size);
    if (FAILED(blocks->GetMetadataBlock(kind, options, size, block.data(), &size))) continue;
    if (!sink || FAILED(sink->SetMetadataBlock(kind, block.data(), size))) loss.kinds |= 1u << kind;
  }
  DWORD omitted = MetadataOmittedNothing;
  if (SUCCEEDED(blocks->GetOmissions(&omitted)) && !(loss.kinds & (1u << MetadataBlockExif)))
    loss.makerNote = (omitted & MetadataOmittedMakerNote) != 0;
  // Stripped, only the orientation was asked for: its loss is the pixels' business.
  if ((loss.kinds || loss.makerNote) && m_metadataPolicy != MetadataPolicy::Strip)
    m_metadataLosses.push_back(loss);
}

HRESULT CWicTranscoder::GiveFramePalette(IWICBitmapSource* source, IWICBitmapFrameEncode* frameEncoder,
                                         UINT colorCount) {
  ComPtr<IWICPalette> palette;
  HRESULT hr = MakePalette(m_factory.get(), source, colorCount, palette);
  if (FAILED(hr)) return hr;
  hr = frameEncoder->SetPalette(palette.get());
  if (FAILED(hr)) return hr;
  // The container takes the first paletted frame's palette; formats that
  // keep one per frame need no more.
  if (++m_framesWritten == 1) m_encoder->SetPalette(palette.get());
  return hr;
}
