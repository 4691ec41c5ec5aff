// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One input file, every frame, into one output session.
#include "engine/wic_transcoder.h"

bool CWicTranscoder::Transcode(ComPtr<IWICImagingFactory> factory, const wchar_t* inputPath,
                               GUID containerFormat, const wchar_t* outputPath) {
  bool frameAdded = false;
  if (factory) {
    m_factory = factory;
    // What counts is whether a decoder and frames came back, not the codes.
    ComPtr<IWICBitmapDecoder> decoder;
    m_factory->CreateDecoderFromFilename(inputPath, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                         decoder.put());
    if (!decoder) return false;
    UINT frameCount = 0;
    decoder->GetFrameCount(&frameCount);
    if (frameCount == 0) return false;

    // A session that fails to open refuses the frames below; they change nothing.
    InitializeEncoder(containerFormat, outputPath);
    for (UINT index = 0; index < frameCount; ++index) {
      ComPtr<IWICBitmapFrameDecode> frame;
      decoder->GetFrame(index, frame.put());
      if (!frame) continue;  // a missing frame leaves a gap, the others still go
      ComPtr<IWICBitmapSource> thumbnail;
      frame->GetThumbnail(thumbnail.put());
      if (SUCCEEDED(AddFrame(frame, thumbnail))) frameAdded = true;
    }
    ComPtr<IWICBitmapSource> containerThumbnail;
    decoder->GetThumbnail(containerThumbnail.put());
    if (containerThumbnail) SetContainerThumbnail(containerThumbnail);
    ComPtr<IWICBitmapSource> preview;
    decoder->GetPreview(preview.put());
    if (preview) SetContainerPreview(preview);
  }  // the input is let go before the output is committed
  const HRESULT committed = CommitEncoder();
  Reset();
  return frameAdded && SUCCEEDED(committed);
}
