// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// CWicTranscoder decodes every frame of one image file and re-encodes it in
// the container format that the output path's extension names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/com/com.h"
#include "imaging/com/hdr_frame_adapter.h"
#include "imaging/com/interfaces.h"

// An encoder's friendly name to the container format it writes; keys
// compare character code by character code, so case matters.
using CodecNameMap = std::map<std::wstring, GUID>;

// What of the source's metadata goes into the output. Strip keeps only the
// orientation; ICC profiles and resolution travel whatever the policy.
enum class MetadataPolicy { Keep, WithoutGps, Strip };

// A frame whose metadata the output could not hold: bit (1 << kind) for
// each MetadataBlockKind that was dropped.
struct MetadataLoss {
  DWORD kinds = 0;
  bool makerNote = false;  // the source's maker note could not move and was left out
};

// An output extension (lowered, with its '.') and the friendly name of the
// encoder it selects.
struct ExtensionEncoder {
  std::wstring_view extension;
  const wchar_t* encoderName;
};
std::span<const ExtensionEncoder> ExtensionEncoders();

// Palette entries an indexed pixel format implies; 0 for any other format.
UINT PaletteColorCount(const GUID& pixelFormat);

class CWicTranscoder {
 public:
  CWicTranscoder();
  ~CWicTranscoder();
  CWicTranscoder(const CWicTranscoder&) = delete;
  CWicTranscoder& operator=(const CWicTranscoder&) = delete;

  // Encoder options, read afresh for every frame.
  void SetLossless(bool lossless);
  void SetImageQuality(float value);
  void SetCompressionQuality(float value);
  // TIFF outputs only; other encoders do not offer it and ignore it.
  void SetTiffCompression(TiffCompressionMethod method) { m_tiffCompression = method; }
  // The one frame (from 0) that Transcode converts; every frame when empty.
  // A frame the input does not have fails the conversion.
  void SetOnlyFrame(std::optional<UINT> index) { m_onlyFrame = index; }
  // What HDR frames become: tone mapping settings, HDR or SDR depth.
  void SetHdrOptions(const vexmora::HdrOptions& options) { m_hdrOptions = options; }
  void SetMetadataPolicy(MetadataPolicy policy) { m_metadataPolicy = policy; }

  // The encoder session: one output file.
  void Reset();
  HRESULT InitializeEncoder(const GUID& containerFormat, const wchar_t* path);
  HRESULT CommitEncoder();
  HRESULT SetContainerPreview(ComPtr<IWICBitmapSource> image);
  HRESULT SetContainerThumbnail(ComPtr<IWICBitmapSource> image);

  // One frame into the open session.
  HRESULT AddFrame(ComPtr<IWICBitmapSource> source, ComPtr<IWICBitmapSource> thumbnail);
  HRESULT AddDecodedFrame(ComPtr<IWICBitmapFrameDecode> decodedFrame);
  HRESULT AddBitmapFrame(ComPtr<IWICBitmapSource> source, ComPtr<IWICBitmapSource> thumbnail);
  // Everything but the commit; frameEncoder comes in empty.
  HRESULT EncodeFrame(ComPtr<IWICBitmapSource> source, ComPtr<IWICBitmapSource> thumbnail,
                      ComPtr<IWICBitmapFrameEncode>& frameEncoder);

  // True when every frame was written and the output committed; otherwise
  // nothing is committed, so no output is left.
  bool Transcode(ComPtr<IWICImagingFactory> factory, const wchar_t* inputPath, GUID containerFormat,
                 const wchar_t* outputPath);

  static HRESULT ListEncoders(ComPtr<IWICImagingFactory> factory, CodecNameMap& catalogue);
  // Chooses the encoder by the output path's extension; false for an unknown one.
  bool TranscodeFile(ComPtr<IWICImagingFactory> factory, const wchar_t* inputPath, const wchar_t* outputPath);
  static void LowercaseAscii(std::wstring& text);

  // Read-only views of the state, for tests.
  bool IsEncoderReady() const { return m_encoderReady; }
  int32_t GetFramesWritten() const { return m_framesWritten; }
  const GUID& GetPixelFormat() const { return m_pixelFormat; }
  VARIANT_BOOL GetLossless() const { return m_lossless; }
  float GetImageQuality() const { return m_imageQuality; }
  float GetCompressionQuality() const { return m_compressionQuality; }
  TiffCompressionMethod GetTiffCompression() const { return m_tiffCompression; }
  // One entry per HDR frame of the last Transcode (or AddFrame since).
  const std::vector<vexmora::HdrFrameReport>& GetHdrReports() const { return m_hdrReports; }
  // One entry per frame of the last Transcode (or AddFrame since) that lost metadata.
  const std::vector<MetadataLoss>& GetMetadataLosses() const { return m_metadataLosses; }
  // The code of the first step that failed the last Transcode (opening the
  // output, adding a frame, which reads and writes it, or the commit), S_OK
  // when none did: a caller's message can then name a cause (a full disk)
  // that the true or false cannot.
  HRESULT GetLastFailure() const { return m_lastFailure; }

 private:
  HRESULT GiveFramePalette(IWICBitmapSource* source, IWICBitmapFrameEncode* frameEncoder, UINT colorCount);
  void CarryMetadata(const ComPtr<IWICBitmapSource>& source,
                     const ComPtr<IWICBitmapFrameEncode>& frameEncoder);

  ComPtr<IWICStream> m_stream;
  ComPtr<IWICBitmapEncoder> m_encoder;
  ComPtr<IWICImagingFactory> m_factory;
  bool m_encoderReady;
  int32_t m_framesWritten;
  GUID m_pixelFormat;
  VARIANT_BOOL m_lossless;
  float m_imageQuality;
  float m_compressionQuality;
  TiffCompressionMethod m_tiffCompression = TiffCompressionDefault;
  vexmora::HdrOptions m_hdrOptions;
  std::vector<vexmora::HdrFrameReport> m_hdrReports;
  MetadataPolicy m_metadataPolicy = MetadataPolicy::Keep;
  std::vector<MetadataLoss> m_metadataLosses;
  HRESULT m_lastFailure = S_OK;
  std::optional<UINT> m_onlyFrame;
  // What the last frame's pixels were turned by, for its thumbnail.
  WICBitmapTransformOptions m_pixelTurn = WICBitmapTransformRotate0;
};
